#pragma once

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

}  // namespace tovik::app::testing
