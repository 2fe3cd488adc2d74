#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/text/CorrectionDetector.h"
#include "system/spelling/SpellChecker.h"

namespace tovik {

// Is a word spelled correctly in one of the user's speech languages? The correction watcher
// asks this of the words a user typed over dictated text (its known-word test).
//
// The word's script chooses the languages: a Cyrillic word is tried as Russian, a Latin word
// as English and as each of Spanish, German, French and Portuguese the user speaks. A
// language code takes the checker's language of that name, else the first in sorted order
// that begins with the code and "_" or "-" ("en" → "en_GB" before "en_US").
//
// Russian and English dictionaries start loading when the dictionary is made, the others
// when `setLanguages` names them; a check whose dictionary is still loading waits for it.
// Thread-safe; no answers are cached.
class SpellingDictionary {
 public:
  explicit SpellingDictionary(std::shared_ptr<SpellChecker> checker);
  SpellingDictionary(const SpellingDictionary&) = delete;
  SpellingDictionary& operator=(const SpellingDictionary&) = delete;

  // The user's speech language codes ("auto", "ru", "en", "es", "de", "fr", "pt" as
  // selected; "auto" takes no part). Initially {"ru", "en"}.
  std::vector<std::string> languages() const;
  void setLanguages(std::vector<std::string> codes);

  bool isKnown(const std::string& word) const;

  // The checker's language that a code resolves to; none when it has no such language.
  std::optional<std::string> resolve(const std::string& code) const;

  // The process-wide instance, which the composition root installs at launch; null before.
  static std::shared_ptr<SpellingDictionary> shared();
  static void installShared(std::shared_ptr<SpellingDictionary> dictionary);
  // The correction detector's known-word test on the shared instance, looked up at each
  // call; before one is installed no word is known (as for a language without a dictionary).
  static CorrectionDetector::KnownWord sharedKnownWordTest();

 private:
  std::vector<std::string> candidates(const std::string& word) const;

  std::shared_ptr<SpellChecker> checker_;
  std::set<std::string> available_;  // read once: languages installed later are not seen
  mutable std::mutex mutex_;
  std::vector<std::string> languages_{"ru", "en"};
};

}  // namespace tovik
