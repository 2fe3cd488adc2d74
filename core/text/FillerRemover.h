#pragma once

// Removes hesitation sounds anywhere and filler words where their position marks them as
// fillers (a sentence start before a comma, between commas, after a comma at a sentence end).
// Pure function, safe on any thread.

#include <unicode/unistr.h>

#include <string>
#include <string_view>
#include <vector>

namespace tovik::FillerRemover {

// `languages` are the recognition language codes; with "de" or "pt" among them «um» and
// «heu» are words, not hesitations.
std::string apply(std::string_view text, const std::vector<std::string>& languages);
icu::UnicodeString apply(const icu::UnicodeString& text, const std::vector<std::string>& languages);
inline std::string apply(const char* text, const std::vector<std::string>& languages) {
  return apply(std::string_view(text), languages);
}

// The same rules without the first-letter guard of the comma rules: the reference the guarded
// rules must equal.
icu::UnicodeString applyUnguarded(const icu::UnicodeString& text, const std::vector<std::string>& languages);

// The first rule alone: fillers at a sentence start, up to the last one that a comma follows,
// removed with that comma and the white space after it.
icu::UnicodeString removeLeadingFillers(const icu::UnicodeString& text, const std::vector<std::string>& languages);
// The pattern of one such filler, with the guard that it ends a word, for the language codes:
// the plain form, without the first-letter guard the rule itself uses.
icu::UnicodeString sentenceStartFiller(const std::vector<std::string>& languages);

}  // namespace tovik::FillerRemover
