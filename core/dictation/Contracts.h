#pragma once

// What a dictation is recognised and cleaned with, and the cleaner contract the dictation
// core holds.

#include <optional>
#include <string>
#include <vector>

#include "core/async/Task.h"
#include "core/dictation/DictationLanguage.h"

namespace tovik {

struct DictationContext {
  DictationLanguage language = DictationLanguage::autoDetect;  // the single choice; auto asks for detection
  std::vector<DictationLanguage> languages;                    // the user's set of recognition languages
  std::vector<std::string> vocabulary;                         // terms to favour, in vocabulary order
  std::optional<std::string> targetAppBundleID;
};

// Turns trimmed recognised text into the text to deliver; an empty result means nothing is
// left. May fail; a CancellationError is a cancellation.
class TextCleaner {
 public:
  virtual ~TextCleaner() = default;
  virtual Task<std::string> clean(std::string text, DictationContext context) = 0;
};

}  // namespace tovik
