#pragma once

// The correction detector's words straight from UTF-8, for the text most fields hold: ASCII,
// Latin and Cyrillic letters and common punctuation. Every such scalar is already in canonical
// composition whatever stands beside it (composed, no combining class, nothing composes with
// it from behind) and starts a character of its own, so the words are those of the ICU road
// without converting or composing the text. Any other scalar, or malformed UTF-8, leaves the
// text to the ICU road.

#include <unicode/umachine.h>

#include <string_view>
#include <vector>

#include "core/text/WordRule.h"

namespace tovik::PlainWords {

enum class Scalar { letterOrNumber, other, notPlain };

// What the byte road knows of a scalar without asking ICU; `notPlain` for what it does not.
Scalar classOf(UChar32 c);

// Writes the word spans of `text` in bytes into `spans`; false (and `spans` left with part of
// them) unless every scalar of it is plain.
bool spans(std::string_view text, std::vector<WordSpan>& spans);

}  // namespace tovik::PlainWords
