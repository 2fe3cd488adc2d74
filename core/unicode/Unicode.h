#pragma once

// The Unicode vocabulary every text stage speaks. A "character" is a user-perceived character
// (an extended grapheme cluster); its properties are those of its first scalar; case mapping
// is full and locale-independent; two strings are equal when they are canonically equivalent.
// Text crosses the layer's edge as UTF-8 and is worked on inside as ICU UTF-16 strings.

#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik::unicode {

using icu::UnicodeString;

// Invalid UTF-8 becomes U+FFFD, so everything downstream sees well-formed text.
UnicodeString fromUtf8(std::string_view text);
std::string toUtf8(const UnicodeString& text);

// Grapheme boundaries of `text`: the offsets (UTF-16 units) where characters start, followed
// by the text's length. An empty text gives {0}.
std::vector<std::int32_t> graphemeBoundaries(const UnicodeString& text);
std::vector<UnicodeString> graphemes(const UnicodeString& text);
std::int32_t graphemeCount(const UnicodeString& text);
// Offset where the last character starts; 0 for the empty text.
std::int32_t lastGraphemeStart(const UnicodeString& text);
UnicodeString firstGrapheme(const UnicodeString& text);
UnicodeString lastGrapheme(const UnicodeString& text);

// Properties of a character, read from its first scalar. The empty string has none.
bool isLetter(const UnicodeString& character);       // \p{L}
bool isNumber(const UnicodeString& character);       // \p{N}
bool isWhiteSpace(const UnicodeString& character);   // White_Space, line ends included
bool isPunctuation(const UnicodeString& character);  // \p{P}
bool isSymbol(const UnicodeString& character);       // \p{S}
// Case by mapping: upper case changes when lower-cased and not when upper-cased; lower case
// the other way round. Letters without case are neither.
bool isUppercase(const UnicodeString& character);
bool isLowercase(const UnicodeString& character);
// The first scalar of a character, or -1 for the empty string.
UChar32 firstScalar(const UnicodeString& character);

// Full case mapping, independent of the user's locale.
UnicodeString lowercased(const UnicodeString& text);
UnicodeString uppercased(const UnicodeString& text);

// Canonical composition; equality under canonical equivalence.
UnicodeString nfc(const UnicodeString& text);
bool canonicallyEqual(const UnicodeString& a, const UnicodeString& b);

// The text split at every white-space character, empty pieces dropped.
std::vector<UnicodeString> words(const UnicodeString& text);
// The same pieces as [start, end) offsets, without copying them.
std::vector<std::pair<std::int32_t, std::int32_t>> wordSpans(const UnicodeString& text);
// The text without white-space characters at either end.
UnicodeString trimmed(const UnicodeString& text);
UnicodeString joined(const std::vector<UnicodeString>& pieces, const UnicodeString& separator);

// Lower-cased, canonically composed, every "ё" written as "е": the form in which the word
// lists of the text stages are kept and looked up.
UnicodeString folded(const UnicodeString& text);

// UTF-8 conveniences for callers outside the text layer.
std::string lowercased(std::string_view text);
bool canonicallyEqual(std::string_view a, std::string_view b);
std::int32_t graphemeCount(std::string_view text);

}  // namespace tovik::unicode
