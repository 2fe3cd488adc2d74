#include "core/support/Utf8.h"

#include <cstddef>
#include <cstdint>

namespace tovik::Utf8 {
namespace {

// The length of the well-formed sequence at `at`, or 0 with `bad` set to the length of the
// maximal ill-formed subpart to replace.
std::size_t sequenceAt(std::string_view s, std::size_t at, std::size_t& bad) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  std::uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    std::size_t i = at + k;
    std::uint8_t lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
    if (i >= s.size() || byte(i) < lo || byte(i) > hi) {
      bad = k;
      return 0;
    }
  }
  return length;
}

}  // namespace

bool isValid(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t bad = 0;
    std::size_t n = sequenceAt(bytes, at, bad);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string repair(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t bad = 0;
    std::size_t n = sequenceAt(bytes, at, bad);
    if (n > 0) {
      out.append(bytes.substr(at, n));
      at += n;
    } else {
      out.append("\xEF\xBF\xBD");
      at += bad;
    }
  }
  return out;
}

}  // namespace tovik::Utf8
