#pragma once
// A vocabulary row with a fresh id.
#include <string>
#include <utility>
#include <vector>

#include "core/text/Vocabulary.h"

namespace tovik::testing {

inline VocabularyEntry entry(std::string canonical, std::vector<std::string> aliases = {}) {
  return {Uuid::random(), std::move(canonical), std::move(aliases)};
}

}  // namespace tovik::testing
