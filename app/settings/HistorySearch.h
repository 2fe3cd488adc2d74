#pragma once

#include <QString>

#include <unicode/unistr.h>

#include <cstddef>
#include <vector>

#include "app/model/ViewRows.h"

namespace tovik::settings {

// The history page's search: which rows' text holds the query, case-insensitively with
// diacritics kept ("cafe" never finds "café", "елка" never "ёлка"). Only the text is
// searched, never the application name or the date. Each row's comparable text is kept until
// the history changes, so a keystroke costs one scan of the kept texts.
class HistorySearch {
 public:
  // The query without tabs and Unicode space separators at either end; line breaks stay.
  static QString trimmedQuery(const QString& query);

  // Rebuilds the kept texts when `history` differs from what they were made from.
  void setHistory(const std::vector<app::HistoryRow>& history);
  // Indices into the history, in order, of the rows that match `query` (all rows when the
  // trimmed query is empty).
  std::vector<std::size_t> matches(const QString& query) const;

 private:
  std::vector<app::HistoryRow> history_;
  std::vector<icu::UnicodeString> keys_;
};

// The list's page size: the rows shown at first, after every query edit, and the step of the
// "show more" button.
inline constexpr std::size_t kHistoryPageSize = 40;

}  // namespace tovik::settings
