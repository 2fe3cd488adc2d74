#pragma once

#include <vector>

#include "app/model/ViewRows.h"
#include "core/text/Vocabulary.h"
#include "core/text/VocabularyStore.h"

namespace tovik::app {

// The vocabulary that dictations are cleaned and recognised with: the store's effective one
// without the entries whose written form is blank. Such an entry stays in the user's list
// and file (the vocabulary page may still be editing it), but its aliases must never be
// rewritten to nothing in dictated text, nor its empty term be offered to the recogniser.
Vocabulary dictationVocabulary(const VocabularyStore& store);

// The vocabulary page's rows and the store's entries, one for one (aliases = spoken forms).
std::vector<VocabularyRow> vocabularyRows(const Vocabulary& vocabulary);
Vocabulary vocabularyFromRows(const std::vector<VocabularyRow>& rows);

}  // namespace tovik::app
