/*
 * Converts between UTF-8 and ICU strings; malformed UTF-8 becomes U+FFFD, so such text does not
 * convert back unchanged.
 */
#pragma once

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace tovik::icutext {

inline std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

inline icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

}  // namespace tovik::icutext
