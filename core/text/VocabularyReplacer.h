#pragma once

#include <memory>
#include <string>
#include <unordered_map>

#include "core/text/Vocabulary.h"
#include "core/unicode/Regex.h"

namespace tovik {

using unicode::RegexBox;

// Turns every alias of a vocabulary found in a text into its entry's written form, in one
// pass of one compiled alternation (longest alias first). Immutable; copies share the
// compiled expression, and one replacer may serve several threads at once.
class VocabularyReplacer {
 public:
  explicit VocabularyReplacer(const Vocabulary& vocabulary);

  std::string apply(const std::string& text) const;
  icu::UnicodeString apply(const icu::UnicodeString& text) const;
  std::string apply(const char* text) const { return apply(std::string(text)); }
  bool isEmpty() const { return regex_ == nullptr; }

  // The form that decides when two vocabulary strings name the same thing: lower-cased,
  // canonically composed, "ё" as "е", white space runs as one space, trimmed.
  static std::string normalize(const std::string& text);
  static icu::UnicodeString normalize(const icu::UnicodeString& text);
  static std::string normalize(const char* text) { return normalize(std::string(text)); }

  // The one alternation of every alias, longest first.
  const std::shared_ptr<const RegexBox>& regex() const { return regex_; }
  // Replacement through the one alternation alone: the reference the faster road must equal.
  icu::UnicodeString applyWithSinglePattern(const icu::UnicodeString& text) const;

 private:
  struct FirstLetterIndex;
  icu::UnicodeString replacement(const icu::RegexMatcher& m) const;

  std::shared_ptr<const RegexBox> regex_;
  std::shared_ptr<const FirstLetterIndex> index_;
  std::unordered_map<std::string, std::string> canonicalByKey_;
};

}  // namespace tovik
