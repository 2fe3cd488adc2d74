/*
 * Creates, reads and prints UUIDs held as 16 raw bytes. random fills them from the kernel and then
 * overwrites the version and variant bits; parse and toString convert between the bytes and the
 * hyphenated text. Letter case is not stored, so text parsed in lower case is printed in upper
 * case.
 */
#include "core/support/Uuid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "core/error/Error.h"

namespace tovik {
namespace {

// getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop asks
// again for what is missing.
bool fillFromGetrandom(std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::getrandom(data + done, size - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  return true;
}

bool fillFromDevice(std::uint8_t* data, std::size_t size) {
  int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, data + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  // An early end or a read error leaves done short, and a partly filled buffer counts as failure.
  return done == size;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Text offsets of the hyphens in 8-4-4-4-12: 8, then 8+1+4 = 13, 18 and 23.
constexpr bool isHyphenPosition(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

}  // namespace

Uuid Uuid::random() {
  Bytes bytes{};
  // The device is tried only after getrandom fails, and refills the buffer from its start.
  if (!fillFromGetrandom(bytes.data(), bytes.size()) && !fillFromDevice(bytes.data(), bytes.size())) {
    throw Error::platform("POSIX", errno, "Не удалось получить случайные данные.");
  }
  // Only the high four bits change: 0xAB becomes 0x4B, leaving the low half random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // The fixed length keeps text[i + 1] in range and the output at 16 bytes: each group has an even
  // number of digits, so the last pair starts at 34.
  if (text.size() != 36) return std::nullopt;
  Bytes bytes{};
  std::size_t out = 0;
  for (std::size_t i = 0; i < text.size();) {
    if (isHyphenPosition(i)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int high = hexValue(text[i]);
    int low = hexValue(text[i + 1]);
    if (high < 0 || low < 0 || isHyphenPosition(i + 1)) return std::nullopt;
    // "A7" gives 10 * 16 + 7 = 167.
    bytes[out++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  return Uuid(bytes);
}

std::string Uuid::toString() const {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // The index counts bytes, not characters: 4 bytes are 8 digits, so hyphens precede bytes 4, 6,
    // 8 and 10.
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(digits[bytes_[i] >> 4]);
    text.push_back(digits[bytes_[i] & 0x0F]);
  }
  return text;
}

}  // namespace tovik
