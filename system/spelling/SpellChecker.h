#pragma once

#include <set>
#include <string>

namespace tovik {

// The system's spell checker, by language name ("ru_RU", "en_US", "fr"…). Thread-safe.
class SpellChecker {
 public:
  virtual ~SpellChecker() = default;
  // The languages it has a dictionary for, as found when it was made.
  virtual std::set<std::string> availableLanguages() const = 0;
  // Starts loading the language's dictionary in the background, when not loaded or loading.
  virtual void prepare(const std::string& language) = 0;
  // Whether the word (UTF-8) is spelled correctly in the language; false for a language it
  // does not have. Waits while the language's dictionary is still loading.
  virtual bool isCorrect(const std::string& word, const std::string& language) = 0;
};

}  // namespace tovik
