#pragma once

// Text building for signal handlers: fixed buffers, no allocation, no locale, no stdio, no
// time-zone code. Numbers and UTC dates are formatted by hand.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <ctime>

namespace tovik::signalsafe {

// Appends to a fixed buffer; what does not fit is dropped.
template <std::size_t Capacity>
class Text {
 public:
  void append(const char* text) {
    while (*text && length_ + 1 < Capacity) buffer_[length_++] = *text++;
    buffer_[length_] = '\0';
  }
  void appendUnsigned(std::uint64_t value) {
    char digits[24];
    append(formatUnsigned(value, digits));
  }
  const char* c_str() const { return buffer_; }

  static const char* formatUnsigned(std::uint64_t value, char (&digits)[24]) {
    char* at = digits + sizeof digits - 1;
    *at = '\0';
    do {
      *--at = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value);
    return at;
  }

 private:
  char buffer_[Capacity] = {};
  std::size_t length_ = 0;
};

// Buffers output to a descriptor and writes it with write(2) only.
class Writer {
 public:
  explicit Writer(int fd) : fd_(fd) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void write(const char* data, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
      if (used_ == sizeof buffer_) flush();
      buffer_[used_++] = data[i];
    }
  }
  void append(const char* text) {
    std::size_t length = 0;
    while (text[length]) ++length;
    write(text, length);
  }
  void appendUnsigned(std::uint64_t value) {
    char digits[24];
    append(Text<1>::formatUnsigned(value, digits));
  }
  void appendSigned(std::int64_t value) {
    if (value < 0) append("-");
    appendUnsigned(value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value));
  }
  void appendHex(std::uint64_t value) {
    char digits[20];
    char* at = digits + sizeof digits - 1;
    *at = '\0';
    do {
      *--at = "0123456789abcdef"[value & 15];
      value >>= 4;
    } while (value);
    append("0x");
    append(at);
  }
  void flush() {
    std::size_t done = 0;
    while (done < used_) {
      ssize_t written = ::write(fd_, buffer_ + done, used_ - done);
      if (written <= 0) break;  // nothing to be done about it here
      done += static_cast<std::size_t>(written);
    }
    used_ = 0;
  }

 private:
  int fd_;
  char buffer_[4096];
  std::size_t used_ = 0;
};

// A UTC time as the file name wants it ("2026-12-14-104049") and as JSON wants it
// ("2026-12-14T10:40:49Z").
struct Stamp {
  char file[32];
  char iso[32];
};

// From seconds since 1970 (proleptic Gregorian calendar, days to civil date by
// Howard Hinnant's algorithm).
inline Stamp utcStamp(std::int64_t seconds) {
  std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  std::int64_t ofDay = seconds - days * 86400;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shifted = (5 * dayOfYear + 2) / 153;
  const int day = static_cast<int>(dayOfYear - (153 * shifted + 2) / 5 + 1);
  const int month = static_cast<int>(shifted < 10 ? shifted + 3 : shifted - 9);
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  const int fields[6] = {static_cast<int>(year % 10000), month, day, static_cast<int>(ofDay / 3600),
                         static_cast<int>(ofDay / 60 % 60), static_cast<int>(ofDay % 60)};

  Stamp stamp{};
  auto put = [](char* at, int value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      at[i] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  // yyyy-MM-dd-HHmmss
  put(stamp.file, fields[0], 4);
  stamp.file[4] = '-';
  put(stamp.file + 5, fields[1], 2);
  stamp.file[7] = '-';
  put(stamp.file + 8, fields[2], 2);
  stamp.file[10] = '-';
  put(stamp.file + 11, fields[3], 2);
  put(stamp.file + 13, fields[4], 2);
  put(stamp.file + 15, fields[5], 2);
  stamp.file[17] = '\0';
  // yyyy-MM-ddTHH:mm:ssZ
  for (int i = 0; i < 10; ++i) stamp.iso[i] = stamp.file[i];
  stamp.iso[10] = 'T';
  put(stamp.iso + 11, fields[3], 2);
  stamp.iso[13] = ':';
  put(stamp.iso + 14, fields[4], 2);
  stamp.iso[16] = ':';
  put(stamp.iso + 17, fields[5], 2);
  stamp.iso[19] = 'Z';
  stamp.iso[20] = '\0';
  return stamp;
}

}  // namespace tovik::signalsafe
