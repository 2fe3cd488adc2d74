#pragma once

#include <string>
#include <string_view>

namespace tovik::Utf8 {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValid(std::string_view bytes);

// The bytes with every ill-formed sequence replaced by U+FFFD, one replacement per maximal
// ill-formed subpart (the Unicode standard's recommended practice). Valid text is unchanged.
std::string repair(std::string_view bytes);

}  // namespace tovik::Utf8
