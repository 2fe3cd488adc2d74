#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "app/model/Localization.h"

namespace tovik::app::testing {

// Sets the interface language for one test and puts Russian back afterwards.
class LanguageGuard {
 public:
  explicit LanguageGuard(UiLanguage language) { Localization::setLanguage(language); }
  ~LanguageGuard() { Localization::setLanguage(UiLanguage::ru); }
  LanguageGuard(const LanguageGuard&) = delete;
  LanguageGuard& operator=(const LanguageGuard&) = delete;
};

// Reads `texts` in Russian, then in English, and expects each English text to differ from its
// Russian one (a missing catalogue entry falls back to the Russian). Returns the English texts.
inline std::vector<std::string> expectEveryTextHasAnEnglishForm(const std::function<std::vector<std::string>()>& texts) {
  const std::vector<std::string> russian = texts();
  std::vector<std::string> english;
  {
    LanguageGuard guard(UiLanguage::en);
    english = texts();
  }
  EXPECT_EQ(russian.size(), english.size());
  for (std::size_t i = 0; i < russian.size() && i < english.size(); ++i) {
    EXPECT_NE(russian[i], english[i]) << "no English for: " << russian[i];
  }
  return english;
}

}  // namespace tovik::app::testing
