/*
 * Builds the history page and keeps it in step with the view model. Settings changes, history
 * changes, query edits and the "show more" button all end in showResults, which searches the
 * history, picks the page to show and switches between the empty card and the list. The page
 * changes the model through the retention picker, a row's delete button and the confirmed clear;
 * the views are then refreshed by the bridge's signals. The widgets belong to the widget tree, and
 * the pointers kept here only refer to them.
 */
#include "app/settings/HistorySettingsView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/model/AppViewModel.h"
#include "app/model/SettingValues.h"
#include "app/settings/EmptyStateContent.h"
#include "app/settings/HistoryRowView.h"
#include "app/settings/HistorySearchField.h"
#include "app/settings/PageHeader.h"
#include "app/settings/PageUpdates.h"
#include "app/settings/RowList.h"
#include "app/settings/SettingsText.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/RevealBox.h"
#include "app/ui/SettingRow.h"
#include "app/ui/TextLabel.h"
#include "app/ui/TovikIcon.h"
#include "app/ui/Transitions.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::settings {

HistorySettingsView::HistorySettingsView(app::ViewModelBridge& bridge, const SettingsEnvironment& environment,
                                         QWidget* parent)
    : SettingsPage(parent, kSpacing), bridge_(bridge), model_(bridge.viewModel()), environment_(environment) {
  setObjectName(QStringLiteral("history"));
  addPart(new PageHeader(qtr("История"), qtr("Последние диктовки. Хранятся только на этом компьютере.")));
  addCard(retentionCard());
  addPart(searchRow());
  addCard(results());

  // These first calls fill widgets that the part builders above create, so they must come after
  // all of them.
  followSettings();
  followHistory();
  // The results are shown again because the empty state's wording depends on the retention and the
  // hotkey hint, not only on the history.
  connect(&bridge_, &app::ViewModelBridge::settingsChanged, this, [this] {
    followSettings();
    showResults();
  });
  connect(&bridge_, &app::ViewModelBridge::historyChanged, this, &HistorySettingsView::followHistory);
}

HistorySettingsView::~HistorySettingsView() {
  // An open confirmation must not outlive the page it asks for. The pointer reads null if the
  // dialog has already been destroyed, so nothing is deleted twice.
  if (confirmation_) delete confirmation_.data();
}

void HistorySettingsView::copyToClipboard(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text);
}

QLineEdit* HistorySettingsView::searchEdit() const { return searchField_->lineEdit(); }

QWidget* HistorySettingsView::retentionCard() {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->setSpacing(10);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(new ui::TextLabel(qtr("Хранить историю"), ui::Font::tovikBody, ui::Color::tovikText));
  retentionDetail_ = new ui::TextLabel(QString(), ui::Font::tovikCaption, ui::Color::tovikTextSecondary);
  titles->addWidget(retentionDetail_);
  layout->addLayout(titles);

  ui::SegmentedPicker<HistoryRetention>::Items items;
  for (HistoryRetention retention : HistoryRetentions::allCases) {
    items.emplace_back(retention, QString::fromStdString(app::title(retention)));
  }
  retention_ = new ui::SegmentedPicker<HistoryRetention>(model_.settings.get().historyRetention, items);
  retention_->setAccessibleName(qtr("Хранить историю"));
  retention_->onSelectionChanged([this](const HistoryRetention& retention) {
    // The settings are written back as a whole, so the change starts from a current copy to leave
    // the other fields as they are.
    app::AppSettings next = model_.settings.get();
    next.historyRetention = retention;
    model_.settings.set(std::move(next));
  });
  layout->addWidget(retention_, 0, Qt::AlignLeft);

  auto* card = new ui::Card(0);
  card->setContent(content);
  return card;
}

QWidget* HistorySettingsView::searchRow() {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  searchField_ = new HistorySearchField;
  layout->addWidget(searchField_, 1, Qt::AlignVCenter);
  clear_ = new ui::Button(qtr("Очистить историю…"), ui::ButtonStyle::soft(ui::Color::tovikDanger, true));
  layout->addWidget(clear_, 0, Qt::AlignVCenter);

  connect(searchField_->lineEdit(), &QLineEdit::textChanged, this, [this] {
    // The paging is reset before the results are shown, since showResults reads the page size from
    // it.
    paging_.queryEdited();
    showResults();
  });
  connect(clear_, &QAbstractButton::clicked, this, &HistorySettingsView::confirmClear);
  return row;
}

QWidget* HistorySettingsView::results() {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* emptyContent = new EmptyStateContent(ui::TovikIconName::history, QString(), QString());
  emptyIcon_ = emptyContent->icon();
  emptyTitle_ = emptyContent->title();
  emptyHint_ = emptyContent->hint();
  empty_ = new ui::Card(28);
  empty_->setContent(emptyContent);
  emptyBox_ = new ui::RevealBox(empty_, true);
  layout->addWidget(emptyBox_);

  rowList_ = new RowList;
  list_ = new ui::Card(0);
  list_->setContent(rowList_);
  listBox_ = new ui::RevealBox(list_, false);
  // Gone from sight, the list lets its rows go too.
  listBox_->setOnHidden([this] { rowList_->setRows({}, {}, {}, std::nullopt); });
  layout->addWidget(listBox_);

  // Below the card, the page's spacing apart as drawn.
  moreBox_ = new QWidget;
  auto* moreLayout = new QHBoxLayout(moreBox_);
  moreLayout->setContentsMargins(ui::Card::shadowRoom().left(), kSpacing - ui::Card::shadowRoom().bottom(),
                                 ui::Card::shadowRoom().right(), 0);
  more_ = new ui::Button(qtr("Показать ещё"), ui::ButtonStyle::soft(ui::Color::tovikText, true));
  moreLayout->addWidget(more_, 0, Qt::AlignHCenter);
  layout->addWidget(moreBox_);
  connect(more_, &QAbstractButton::clicked, this, [this] {
    paging_.showMore();
    showResults();
  });
  return box;
}

void HistorySettingsView::followSettings() {
  const HistoryRetention retention = model_.settings.get().historyRetention;
  // When the change came from the picker itself, the selection already matches and is not set a
  // second time.
  if (retention_->selection() != retention) retention_->setSelection(retention, true);
  retentionDetail_->setText(historyRetentionDetail(retention));
}

void HistorySettingsView::followHistory() {
  const bool empty = model_.history.get().empty();
  // This follows the whole history, not the matches: with a query that finds nothing, the button
  // still works and clears everything.
  clear_->setEnabled(!empty);  // a disabled button draws itself at half opacity
  showResults(true);
}

// Runs one full pass from model to widgets, with no state carried between calls except the query,
// the paging and the views in the list. Without animation the changes apply at once, as for
// typing; history changes ask for one.
void HistorySettingsView::showResults(bool animated) {
  const std::vector<app::HistoryRow>& history = model_.history.get();
  // The search must hold this same history before matching, because the indices it returns are
  // used on `history` below.
  search_.setHistory(history);
  const QString query = searchField_->lineEdit()->text();
  const std::vector<std::size_t> matches = search_.matches(query);
  const std::optional<ui::Animation> animation =
      animated ? ui::animationFor(this, ui::Theme::quickSpring) : std::optional<ui::Animation>();

  // The empty card is rewritten only when it is about to show, so its old wording stays in place
  // while it gives way to the list.
  if (matches.empty()) {
    const app::AppSettings& settings = model_.settings.get();
    const HistoryEmptyState state = HistoryEmptyState::choose(query, settings.historyRetention, settings.hotkeyHint());
    emptyIcon_->setName(state.icon);
    emptyTitle_->setText(state.title);
    emptyHint_->setText(state.hint.value_or(QString()));
    emptyHint_->setVisible(state.hint.has_value());
  }
  moreBox_->setVisible(paging_.showsMore(matches.size()));
  emptyBox_->setShown(matches.empty(), animation);

  // Keep the views of rows still shown; a removed one goes once its own click has returned. A
  // list going out of sight keeps its rows while it fades.
  rows_.clear();
  if (!matches.empty()) {
    const std::size_t shown = paging_.shown(matches.size());
    std::vector<Uuid> keys;
    // The ids identify rows across updates, where positions cannot: deleting the first row shifts
    // each later one. The count from the paging must not exceed the number of matches, since it
    // indexes them directly.
    for (std::size_t i = 0; i < shown; ++i) keys.push_back(history[matches[i]].id);
    // Turns a place in the list into a history row: with matches {2, 5}, place 1 is history[5].
    const auto rowAt = [&history, &matches](std::size_t i) -> const app::HistoryRow& { return history[matches[i]]; };
    rowList_->setRows(
        keys,
        [this, &rowAt](std::size_t i) -> QWidget* {
          const app::HistoryRow& row = rowAt(i);
          const Uuid id = row.id;
          const QString text = QString::fromStdString(row.text);
          return new HistoryRowView(
              row, environment_, [text] { copyToClipboard(text); }, [this, id] { model_.deleteHistoryItem(id); });
        },
        [&rowAt](QWidget* view, std::size_t i) { return static_cast<HistoryRowView*>(view)->row() == rowAt(i); },
        listBox_->isShown() ? animation : std::nullopt);
    for (QWidget* view : rowList_->rows()) rows_.push_back(static_cast<HistoryRowView*>(view));
  }
  listBox_->setShown(!matches.empty(), animation);
  settleLayouts(rowList_, this);
}

void HistorySettingsView::confirmClear() {
  // A second press while the question is open does nothing, nor does one with no history to clear.
  if (confirmation_ || model_.history.get().empty()) return;
  // The answer comes later, so the callback holds a guarded pointer and does nothing if the page
  // is gone by then.
  QPointer<HistorySettingsView> self(this);
  confirmation_ = ConfirmationDialog::ask(
      qtr("Очистить всю историю?"),
      qtr("Удалятся все %lld записей. Это нельзя отменить.", static_cast<long long>(model_.history.get().size())),
      qtr("Очистить"),
      [self] {
        if (self) self->model_.clearHistory();
      },
      this);
  confirmation_->setObjectName(QStringLiteral("clearHistoryConfirmation"));
  // Forgetting the dialog as soon as it finishes lets the next press ask again, even if the dialog
  // object is destroyed later.
  connect(confirmation_, &QDialog::finished, this, [this] { confirmation_ = nullptr; });
}

}  // namespace tovik::settings
