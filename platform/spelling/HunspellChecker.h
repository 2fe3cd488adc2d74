#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/async/Executor.h"
#include "system/spelling/SpellChecker.h"

namespace tovik::spelling {

// The spell checker on hunspell dictionaries: every "<name>.aff" with its "<name>.dic" in a
// folder is the language "<name>" (the system's folder holds ru_RU, en_US, fr, …). Names that
// are links to one pair share one loaded dictionary. A dictionary loads once, on the loading
// executor when prepared, or on the checking thread when a check comes first; a check while
// it loads elsewhere waits for it. Hunspell instances are made and destroyed one at a time in
// the process (they share a table with an unguarded count). Words go to hunspell in the dictionary's own encoding (its
// "SET"); a word that encoding cannot hold is not correct in that language.
class HunspellChecker final : public SpellChecker {
 public:
  static constexpr const char* systemFolder = "/usr/share/hunspell";
  static constexpr const char* loadingQueueName = "app.tovik.spelling";
  using Log = std::function<void(std::string)>;

  // `loader` runs the background loads (a SerialQueue named `loadingQueueName` in the
  // program); it must outlive the loads posted to it.
  HunspellChecker(std::filesystem::path folder, Executor& loader, Log log = {});
  ~HunspellChecker() override;

  std::set<std::string> availableLanguages() const override;
  void prepare(const std::string& language) override;
  bool isCorrect(const std::string& word, const std::string& language) override;

  // Whether the language's dictionary has finished loading (and could be used).
  bool isLoaded(const std::string& language) const;
  // Loads the language's dictionary on this thread unless it is loaded already.
  void load(const std::string& language);

 private:
  class Dictionary;
  std::shared_ptr<Dictionary> find(const std::string& language) const;

  Executor* loader_;
  std::shared_ptr<const Log> log_;
  std::map<std::string, std::shared_ptr<Dictionary>> byLanguage_;
};

}  // namespace tovik::spelling
