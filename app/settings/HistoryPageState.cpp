/*
 * Picks the history page's wording from its state: a search in progress outranks the retention
 * setting, and only an empty history that is being kept gets a hint, built from the hotkey text.
 */
#include "app/settings/HistoryPageState.h"

#include "app/settings/SettingsText.h"

namespace tovik::settings {

HistoryEmptyState HistoryEmptyState::choose(const QString& query, HistoryRetention retention,
                                            const std::string& hotkeyHint) {
  // With a query typed and retention off, the card still says that nothing was found.
  if (!query.isEmpty()) return {ui::TovikIconName::search, qtr("Ничего не найдено"), std::nullopt};
  if (retention != HistoryRetention::off) {
    return {ui::TovikIconName::history, qtr("История пуста"), qtr("%@ — диктовка появится здесь.", hotkeyHint)};
  }
  return {ui::TovikIconName::history, qtr("История не сохраняется"), std::nullopt};
}

QString historyRetentionDetail(HistoryRetention retention) {
  return retention == HistoryRetention::off
             ? qtr("Текст не сохраняется после вставки. Уже сохранённая история удалена.")
             : qtr("Записи старше этого срока удаляются сами.");
}

}  // namespace tovik::settings
