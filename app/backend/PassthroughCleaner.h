#pragma once

#include <string>

#include "core/contracts/Contracts.h"

namespace tovik::app {

// The cleaner while text cleanup is switched off: the recognised text as it is.
class PassthroughCleaner final : public TextCleaner {
 public:
  Task<std::string> clean(std::string text, DictationContext) override { co_return text; }
};

}  // namespace tovik::app
