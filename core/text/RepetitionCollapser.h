#pragma once

// Collapses a word said twice or more in a row to one occurrence, but keeps short words and
// intensifiers said exactly twice («да да», «очень очень»). Pure function, safe on any thread.

#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace tovik::RepetitionCollapser {

std::string apply(std::string_view text);
icu::UnicodeString apply(const icu::UnicodeString& text);
inline std::string apply(const char* text) { return apply(std::string_view(text)); }

}  // namespace tovik::RepetitionCollapser
