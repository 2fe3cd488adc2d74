#pragma once
// A learned word as the HUD's notices receive it: "кубер" corrected to the given word, a new
// vocabulary entry.
#include <string>
#include <utility>

#include "app/model/TovikBackend.h"
#include "core/text/Vocabulary.h"

namespace tovik::hud::testing {

inline app::LearnedWord learned(std::string word) {
  return app::LearnedWord{CorrectionCandidate("кубер", std::move(word), false),
                          VocabularyLearnChange::createdEntry(Uuid::random())};
}

}  // namespace tovik::hud::testing
