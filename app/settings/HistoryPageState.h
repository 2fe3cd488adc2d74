#pragma once

#include <QString>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "app/settings/HistorySearch.h"
#include "app/ui/TovikIconCatalog.h"
#include "core/history/HistoryStore.h"

namespace tovik::settings {

// How many of the matching rows the history list shows: a page at first, a page more per
// "show more", back to one page at every edit of the query. Deleting rows leaves it alone, so
// a deletion brings the next match into view.
class HistoryPaging {
 public:
  std::size_t visibleCount() const { return visible_; }
  void queryEdited() { visible_ = kHistoryPageSize; }
  void showMore() { visible_ += kHistoryPageSize; }
  std::size_t shown(std::size_t matches) const { return std::min(matches, visible_); }
  bool showsMore(std::size_t matches) const { return matches > visible_; }

 private:
  std::size_t visible_ = kHistoryPageSize;
};

// What the card in place of an empty list says. The query is tested as typed: blanks alone
// count as a search.
struct HistoryEmptyState {
  ui::TovikIconName icon;
  QString title;
  std::optional<QString> hint;

  static HistoryEmptyState choose(const QString& query, HistoryRetention retention, const std::string& hotkeyHint);
};

// The line under the retention title.
QString historyRetentionDetail(HistoryRetention retention);

}  // namespace tovik::settings
