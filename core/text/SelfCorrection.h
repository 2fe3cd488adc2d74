#pragma once

// Resolves spoken self-corrections: «в пятницу, нет, в субботу» keeps «в субботу» when the
// words after the marker plausibly replace the words before it. Pure function, safe on any
// thread; at most five markers are examined per call, which bounds the work on any text.

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace tovik::SelfCorrection {

std::string apply(std::string_view text);
icu::UnicodeString apply(const icu::UnicodeString& text);
inline std::string apply(const char* text) { return apply(std::string_view(text)); }

}  // namespace tovik::SelfCorrection
