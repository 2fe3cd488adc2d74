/*
 * Filters a copy of the store's effective vocabulary for dictation, and carries entries to page
 * rows and back field by field, keeping their ids and order.
 */
#include "app/backend/DictationVocabulary.h"

#include <algorithm>

#include "core/unicode/Unicode.h"

namespace tovik::app {

Vocabulary dictationVocabulary(const VocabularyStore& store) {
  Vocabulary vocabulary = store.effectiveVocabulary();
  // Blank is judged after trimming, so a form of spaces alone goes too; the erase touches the
  // local copy, not the store.
  std::erase_if(vocabulary.entries, [](const VocabularyEntry& entry) { return unicode::trimmed(unicode::fromUtf8(entry.canonical)).isEmpty(); });
  return vocabulary;
}

std::vector<VocabularyRow> vocabularyRows(const Vocabulary& vocabulary) {
  std::vector<VocabularyRow> rows;
  rows.reserve(vocabulary.entries.size());
  for (const VocabularyEntry& entry : vocabulary.entries) rows.push_back({entry.id, entry.canonical, entry.aliases});
  return rows;
}

Vocabulary vocabularyFromRows(const std::vector<VocabularyRow>& rows) {
  Vocabulary vocabulary;
  vocabulary.entries.reserve(rows.size());
  for (const VocabularyRow& row : rows) vocabulary.entries.push_back({row.id, row.canonical, row.spokenForms});
  return vocabulary;
}

}  // namespace tovik::app
