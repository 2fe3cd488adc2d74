#pragma once

#include <QPointer>
#include <QString>

#include <cstddef>
#include <vector>

#include "app/settings/HistoryPageState.h"
#include "app/settings/HistorySearch.h"
#include "app/viewbase/ConfirmationDialog.h"
#include "app/settings/SettingsSection.h"
#include "app/settings/SettingsView.h"
#include "app/ui/SegmentedPicker.h"
#include "core/history/HistoryStore.h"

class QLineEdit;
class QVBoxLayout;

namespace tovik::app {
class AppViewModel;
class ViewModelBridge;
}  // namespace tovik::app
namespace tovik::ui {
class Button;
class Card;
class RevealBox;
class TextLabel;
class TovikIcon;
}  // namespace tovik::ui

namespace tovik::settings {

class HistoryRowView;
class HistorySearchField;
class RowList;

// The history page: how long dictations are kept, a search over their texts, and the kept
// dictations newest first, 40 at a time, each to copy or delete; clearing them all asks first.
// A view over AppViewModel::history and the retention setting; its own state is the query, the
// page size (HistoryPaging) and the open confirmation. Rows stay the same views while their
// dictation stays listed, so a copy mark outlives a neighbour's deletion.
class HistorySettingsView final : public SettingsPage {
  Q_OBJECT

 public:
  HistorySettingsView(app::ViewModelBridge& bridge, const SettingsEnvironment& environment, QWidget* parent = nullptr);
  ~HistorySettingsView() override;

  // Clears the clipboard, then puts `text` on it as plain text and nothing else.
  static void copyToClipboard(const QString& text);

  // The parts, for tests.
  ui::SegmentedPicker<HistoryRetention>* retentionPicker() const { return retention_; }
  ui::TextLabel* retentionDetail() const { return retentionDetail_; }
  QLineEdit* searchEdit() const;
  ui::Button* clearButton() const { return clear_; }
  ui::Button* moreButton() const { return more_; }
  // The rows shown, in order.
  const std::vector<HistoryRowView*>& rows() const { return rows_; }
  RowList* rowList() const { return rowList_; }
  ui::Card* listCard() const { return list_; }
  ui::RevealBox* listBox() const { return listBox_; }
  ui::RevealBox* emptyBox() const { return emptyBox_; }
  ui::Card* emptyCard() const { return empty_; }
  ui::TovikIcon* emptyIcon() const { return emptyIcon_; }
  ui::TextLabel* emptyTitle() const { return emptyTitle_; }
  ui::TextLabel* emptyHint() const { return emptyHint_; }
  // The clear-all confirmation while it is open.
  ConfirmationDialog* confirmation() const { return confirmation_; }
  std::size_t visibleCount() const { return paging_.visibleCount(); }

  static constexpr int kSpacing = 24;

 private:
  QWidget* retentionCard();
  QWidget* searchRow();
  QWidget* results();
  void followSettings();
  void followHistory();
  void showResults(bool animated = false);
  void confirmClear();

  app::ViewModelBridge& bridge_;
  app::AppViewModel& model_;
  SettingsEnvironment environment_;
  HistorySearch search_;
  HistoryPaging paging_;

  ui::SegmentedPicker<HistoryRetention>* retention_ = nullptr;
  ui::TextLabel* retentionDetail_ = nullptr;
  HistorySearchField* searchField_ = nullptr;
  ui::Button* clear_ = nullptr;
  ui::Card* empty_ = nullptr;
  ui::TovikIcon* emptyIcon_ = nullptr;
  ui::TextLabel* emptyTitle_ = nullptr;
  ui::TextLabel* emptyHint_ = nullptr;
  ui::Card* list_ = nullptr;
  ui::RevealBox* emptyBox_ = nullptr;
  ui::RevealBox* listBox_ = nullptr;
  RowList* rowList_ = nullptr;
  QWidget* moreBox_ = nullptr;
  ui::Button* more_ = nullptr;
  std::vector<HistoryRowView*> rows_;
  QPointer<ConfirmationDialog> confirmation_;
};

}  // namespace tovik::settings
