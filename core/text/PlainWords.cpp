#include "core/text/PlainWords.h"

#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

namespace tovik::PlainWords {

namespace {

// U+00A0…U+00BF: signs, but for a few letters (ª µ º) and numbers (² ³ ¹ ¼ ½ ¾).
Scalar latin1SignClass(UChar32 c) {
  switch (c) {
    case 0xAA:
    case 0xB2:
    case 0xB3:
    case 0xB5:
    case 0xB9:
    case 0xBA:
    case 0xBC:
    case 0xBD:
    case 0xBE:
      return Scalar::letterOrNumber;
    default:
      return Scalar::other;
  }
}

// General punctuation from the dashes on (the joiners before them continue a character) and
// currency signs.
bool isPlainPunctuation(UChar32 c) {
  return (c >= 0x2010 && c <= 0x206F) || (c >= 0x20A0 && c <= 0x20BF) || c == 0x2116 || c == 0x2122;
}

}  // namespace

Scalar classOf(UChar32 c) {
  if (c < 0x80) [[likely]] {
    const bool alphanumeric = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return alphanumeric ? Scalar::letterOrNumber : Scalar::other;
  }
  if (c < 0xA0) return Scalar::other;  // C1 controls
  if (c < 0xC0) return latin1SignClass(c);
  // Latin-1 letters, Latin Extended-A and -B: letters but for × and ÷.
  if (c < 0x0250) return c == 0xD7 || c == 0xF7 ? Scalar::other : Scalar::letterOrNumber;
  // Cyrillic: letters but for the thousands sign and the combining marks after it.
  if (c >= 0x0400 && c <= 0x04FF) {
    if (c == 0x0482) return Scalar::other;
    return c >= 0x0483 && c <= 0x0489 ? Scalar::notPlain : Scalar::letterOrNumber;
  }
  return isPlainPunctuation(c) ? Scalar::other : Scalar::notPlain;
}

bool spans(std::string_view text, std::vector<WordSpan>& spans) {
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  WordRule rule(spans);
  for (std::int32_t next = 0; next < length;) {
    const std::int32_t at = next;
    const std::uint8_t lead = bytes[at];
    UChar32 c;
    Scalar kind;
    if (lead < 0x80) {
      // Most of a field: ASCII, and basic Cyrillic letters (U+0400…U+047F) spared the decoder.
      c = lead;
      kind = classOf(c);
      ++next;
    } else if ((lead & 0xFE) == 0xD0 && at + 1 < length && (bytes[at + 1] & 0xC0) == 0x80) {
      c = ((lead & 0x1F) << 6) | (bytes[at + 1] & 0x3F);
      kind = Scalar::letterOrNumber;
      next += 2;
    } else {
      U8_NEXT(bytes, next, length, c);
      if (c < 0) return false;
      kind = classOf(c);
      if (kind == Scalar::notPlain) return false;
    }
    rule.character(at, c, kind == Scalar::letterOrNumber);
  }
  rule.finish(length);
  return true;
}

}  // namespace tovik::PlainWords
