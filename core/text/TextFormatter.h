#pragma once

// The small text helpers every cleaning stage shares, and the formatter that tidies spacing
// and commas, capitalises sentence starts and ends a text with a full stop. Pure functions,
// safe on any thread. A "character" is a user-perceived character (see core/unicode).

#include <unicode/unistr.h>

#include <string>
#include <string_view>
#include <vector>

namespace tovik {

struct Vocabulary;

namespace text {

// The text split at every white-space character, empty pieces dropped.
std::vector<std::string> words(std::string_view text);
// The text without its trailing ",.;:!?…" characters.
std::string strippingTrailingPunctuation(std::string_view text);
icu::UnicodeString strippingTrailingPunctuation(const icu::UnicodeString& text);
// Not empty, and nothing but the 26 ASCII lower-case letters.
bool isPlainLowercaseLatin(std::string_view text);
bool isPlainLowercaseLatin(const icu::UnicodeString& text);
inline std::string strippingTrailingPunctuation(const char* text) { return strippingTrailingPunctuation(std::string_view(text)); }
inline bool isPlainLowercaseLatin(const char* text) { return isPlainLowercaseLatin(std::string_view(text)); }
// The last character is one of ",.;:!?…".
bool isPunctuated(const icu::UnicodeString& word);
// The last character is a full stop, exclamation mark, question mark or ellipsis.
bool endsSentence(const icu::UnicodeString& text);

}  // namespace text

namespace TextFormatter {

// White space runs to one space, no space before , . ; : ! ? …, no doubled commas, no comma
// before a sentence end, a space after a comma before a letter, no leading junk; a text of
// punctuation alone becomes empty.
std::string normalize(std::string_view text);
icu::UnicodeString normalize(const icu::UnicodeString& text);

// The first word of each sentence capitalised where that is safe (not after an abbreviation,
// not code-like or mixed-case words, not terms the user writes in lower case).
std::string capitalizeSentenceStarts(std::string_view text, const Vocabulary* vocabulary);
icu::UnicodeString capitalizeSentenceStarts(const icu::UnicodeString& text, const Vocabulary* vocabulary);

std::string capitalizedWord(std::string_view word, const Vocabulary* vocabulary);
icu::UnicodeString capitalizedWord(const icu::UnicodeString& word, const Vocabulary* vocabulary);

// A full stop appended to a text of two or more words that ends in a letter, a number or a
// closing bracket or quotation mark, unless its last word looks like code.
std::string ensureTerminalPunctuation(std::string_view text);
icu::UnicodeString ensureTerminalPunctuation(const icu::UnicodeString& text);

// UTF-8 literals choose the UTF-8 forms.
inline std::string normalize(const char* text) { return normalize(std::string_view(text)); }
inline std::string capitalizeSentenceStarts(const char* text, const Vocabulary* vocabulary) {
  return capitalizeSentenceStarts(std::string_view(text), vocabulary);
}
inline std::string capitalizedWord(const char* word, const Vocabulary* vocabulary) {
  return capitalizedWord(std::string_view(word), vocabulary);
}
inline std::string ensureTerminalPunctuation(const char* text) { return ensureTerminalPunctuation(std::string_view(text)); }

}  // namespace TextFormatter

}  // namespace tovik
