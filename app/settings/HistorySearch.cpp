/*
 * Finds the history rows whose text contains a query. setHistory folds each row's text into a
 * lower-cased, composed key, and matches folds the trimmed query the same way, then scans the keys
 * for it as a plain substring. The keys run parallel to the history, so a match's index is also
 * its row's index.
 */
#include "app/settings/HistorySearch.h"

#include <QList>

#include <unicode/uchar.h>

#include "core/unicode/Unicode.h"

namespace tovik::settings {
namespace {

bool isBlank(char32_t scalar) { return scalar == U'\t' || u_charType(static_cast<UChar32>(scalar)) == U_SPACE_SEPARATOR; }

// Lower-cased, then composed: the form both sides of a comparison take.
icu::UnicodeString comparable(const icu::UnicodeString& text) { return unicode::nfc(unicode::lowercased(text)); }

icu::UnicodeString fromQString(const QString& text) {
  // The length counts UTF-16 units, not characters, which is the unit both string types use, and
  // the constructor copies them.
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

}  // namespace

QString HistorySearch::trimmedQuery(const QString& query) {
  const QList<uint> scalars = query.toUcs4();
  qsizetype start = 0;
  qsizetype end = scalars.size();
  while (start < end && isBlank(scalars[start])) ++start;
  while (end > start && isBlank(scalars[end - 1])) --end;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData() + start), end - start);
}

void HistorySearch::setHistory(const std::vector<app::HistoryRow>& history) {
  // An equal history keeps its keys, so a caller may pass it before each search without folding
  // the texts again.
  if (history == history_ && keys_.size() == history_.size()) return;
  history_ = history;
  keys_.clear();
  keys_.reserve(history_.size());
  for (const app::HistoryRow& row : history_) keys_.push_back(comparable(unicode::fromUtf8(row.text)));
}

std::vector<std::size_t> HistorySearch::matches(const QString& query) const {
  const QString trimmed = trimmedQuery(query);
  std::vector<std::size_t> result;
  result.reserve(keys_.size());
  if (trimmed.isEmpty()) {
    for (std::size_t index = 0; index < keys_.size(); ++index) result.push_back(index);
    return result;
  }
  const icu::UnicodeString needle = comparable(fromQString(trimmed));
  for (std::size_t index = 0; index < keys_.size(); ++index) {
    // indexOf gives 0 for a match at the very start, so only a negative result means absent.
    if (keys_[index].indexOf(needle) >= 0) result.push_back(index);
  }
  return result;
}

}  // namespace tovik::settings
