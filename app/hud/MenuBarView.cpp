/*
 * Builds the menu-bar panel's content and keeps it in step with the application model. Bridge
 * signals and updater callbacks lead to three refresh methods, for the header, the middle and the
 * rows, and each reads the current state anew instead of taking it from the signal. MenuBarRules
 * decides what to show, and the middle is rebuilt only when its content changes. Clicks go the
 * other way, to the backend, the updater or the environment's functions. The constructor makes the
 * rows before the first refresh, because refreshMiddle and refreshRows use them.
 */
#include "app/hud/MenuBarView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/hud/MenuBarPanel.h"
#include "app/hud/MenuBarRules.h"
#include "app/hud/MenuBarSections.h"
#include "app/hud/MenuRow.h"
#include "app/model/Localization.h"
#include "app/model/UserFacingText.h"
#include "app/periphery/AppUpdater.h"
#include "app/ui/Button.h"
#include "app/ui/TextLabel.h"
#include "app/viewbase/ProblemActions.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/async/Sleep.h"
#include "core/error/Error.h"

namespace tovik::hud {
namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }

// A full-width line in tovikSeparator.
class Separator final : public QWidget {
 public:
  Separator() { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ui::Color::tovikSeparator.resolve(this));
  }
};

}  // namespace

MenuBarView::MenuBarView(std::shared_ptr<app::AppViewModel> model, app::ViewModelBridge& bridge,
                         Environment environment, QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      environment_(std::move(environment)),
      header_(new MenuBarHeader),
      middle_(new QWidget),
      scope_(environment_.executor) {
  setFixedWidth(static_cast<int>(kWidth));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(header_);
  column->addWidget(new Separator);
  auto* middleLayout = new QVBoxLayout(middle_);
  middleLayout->setContentsMargins(12, 10, 12, 10);
  middleLayout->setSpacing(0);
  column->addWidget(middle_);
  column->addWidget(new Separator);

  auto* footer = new QWidget;
  auto* footerLayout = new QVBoxLayout(footer);
  footerLayout->setContentsMargins(8, 8, 8, 8);
  footerLayout->setSpacing(2);
  const auto symbol = [](const char* name) { return ui::AppIcon::symbol(name); };
  // The shortcut is left empty here, as is the title of the next row: both depend on state, and
  // refreshRows fills them in.
  rows_[pasteLast] = new MenuRow(text(app::tr("Вставить последнюю")), symbol("arrow.uturn.backward"), {});
  rows_[checkUpdates] = new MenuRow({}, symbol("arrow.triangle.2.circlepath"), {});
  rows_[reportProblem] = new MenuRow(text(app::tr("Сообщить о проблеме…")), symbol("exclamationmark.bubble"), {});
  rows_[settings] = new MenuRow(text(app::tr("Настройки…")), symbol("gearshape"), QStringLiteral("Ctrl+,"));
  rows_[quit] = new MenuRow(text(app::tr("Выйти из Tovik")), symbol("power"), QStringLiteral("Ctrl+Q"));
  // The index is also the Row value, so the enum's order is the order on screen. A new row needs
  // an enum value, a larger rows_ array and a higher bound here.
  for (int i = 0; i < 5; ++i) {
    footerLayout->addWidget(rows_[i]);
    connect(rows_[i], &MenuRow::clicked, this, [this, i] {
      // The panel goes first, so that the command does not run with it still open.
      closeMenuBarPanel();
      runRow(static_cast<Row>(i));
    });
  }
  column->addWidget(footer);

  // A signal may stand in several of these lists: a change of settings refreshes the header, the
  // middle and the rows.
  for (auto signal : {&app::ViewModelBridge::dictationStateChanged, &app::ViewModelBridge::hudNoticeActionChanged,
                      &app::ViewModelBridge::asrReadinessChanged, &app::ViewModelBridge::modelsChanged,
                      &app::ViewModelBridge::permissionsChanged, &app::ViewModelBridge::hotkeyActiveChanged,
                      &app::ViewModelBridge::settingsChanged}) {
    connect(&bridge, signal, this, [this] { refreshHeader(); });
  }
  for (auto signal : {&app::ViewModelBridge::historyChanged, &app::ViewModelBridge::modelsChanged,
                      &app::ViewModelBridge::settingsChanged}) {
    connect(&bridge, signal, this, [this] { refreshMiddle(); });
  }
  connect(&bridge, &app::ViewModelBridge::settingsChanged, this, [this] { refreshRows(); });
  if (app::AppUpdater* updater = environment_.updater) {
    // The callbacks ignore the value they are given, as refreshRows reads both flags again. They
    // capture this, so the subscriptions are kept in a member.
    subscriptions_.push_back(updater->observeCanCheckForUpdates([this](bool) { refreshRows(); }));
    subscriptions_.push_back(updater->observeHasPendingUpdate([this](bool) { refreshRows(); }));
  }
  refreshHeader();
  refreshMiddle();
  refreshRows();
}

MenuBarView::~MenuBarView() = default;

QSize MenuBarView::sizeHint() const {
  // The header and the middle wrap their text, so the height is asked for at the panel's fixed
  // width.
  return {static_cast<int>(kWidth), layout()->totalHeightForWidth(static_cast<int>(kWidth))};
}

void MenuBarView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::Color::tovikBackground.resolve(this));
}

void MenuBarView::keyPressEvent(QKeyEvent* event) {
  // The keypad flag is masked out, so it does not spoil the match, but any other extra modifier
  // does: Ctrl+Shift+Q goes on to QWidget.
  const bool control = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
  if (control && event->key() == Qt::Key_Comma) {
    rows_[settings]->click();
  } else if (control && event->key() == Qt::Key_Q) {
    rows_[quit]->click();
  } else if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    closeMenuBarPanel();
  } else {
    QWidget::keyPressEvent(event);
  }
}

void MenuBarView::refreshHeader() {
  const app::AppViewModel& m = *model_;
  const DictationState& state = m.dictationState.get();
  header_->setStatus(MenuBarRules::statusColor(state, m.hudNoticeAction.get(), m.asrReadiness.get()),
                     MenuBarRules::statusPulses(state), text(m.statusText()), text(m.statusDetail()));
  // A new detail line may wrap onto more lines and change the panel's height.
  updateGeometry();
}

// Describes the wanted content as a key, a kind and a body parted by a newline, and rebuilds the
// widgets only if the key differs from the last one. A model that is installed or downloading
// comes before a failure, so a failure shows only when there is neither.
void MenuBarView::refreshMiddle() {
  const app::AppViewModel& m = *model_;
  const std::vector<app::ModelRow>& models = m.models.get();
  std::string key;
  const bool lastDictation =
      MenuBarRules::middle(m.hasInstalledASRModel(), m.isDownloadingAnyModel()) == MenuBarRules::Middle::lastDictation;
  const ModelDownloadFailure* failure = MenuBarRules::shownFailure(models);
  if (lastDictation) {
    key = m.history.get().empty() ? "hint\n" + MenuBarRules::emptyHistoryHint(m.settings.get())
                                  : "last\n" + m.history.get().front().text;
  } else if (failure) {
    key = "failure\n" + app::UserFacingText::message(*failure, environment_.modelHub);
  } else {
    key = "download\n" + MenuBarRules::callToActionText(models);
  }
  // Signals often come without a change to the middle; returning here keeps the present widgets,
  // and with them the keyboard focus.
  if (key == middleKey_) return;
  middleKey_ = key;

  QLayout* layout = middle_->layout();
  // takeAt hands over the item, so it is deleted here as well as its widget; deleting the widget
  // takes its children along.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // These pointed into the widgets just deleted. At most one is set again below, which the
  // accessors rely on.
  card_ = nullptr;
  callToAction_ = nullptr;
  hint_ = nullptr;
  // Only the first newline parts the key, so a dictation keeps its own: "last\na\nb" gives the
  // body "a\nb".
  const QString body = text(key.substr(key.find('\n') + 1));
  if (key.starts_with("last")) {
    card_ = new LastDictationCard(body);
    // The flag lives in the view, so a card built while the confirmation still runs starts with
    // the matching title.
    card_->copyButton()->setCopied(copied_);
    connect(card_->copyButton(), &CopyButton::clicked, this, [this] { copyLastDictation(); });
    layout->addWidget(card_);
  } else if (key.starts_with("hint")) {
    auto* hint = new ui::TextLabel(body, ui::Font::tovikCaption, ui::Color::tovikTextTertiary);
    auto* padded = new QWidget;
    auto* padding = new QVBoxLayout(padded);
    // With the middle's margin of 12 this puts the hint 16 from the edge, in line with the
    // header's left padding.
    padding->setContentsMargins(4, 4, 4, 4);
    padding->addWidget(hint);
    hint_ = hint;
    layout->addWidget(padded);
  } else if (key.starts_with("failure")) {
    callToAction_ = new CallToActionCard(
        body, [this] { retryDownload(); },
        [this] {
          // The report's window opens: the panel, which holds the pointer and keys, goes first.
          closeMenuBarPanel();
          if (model_->openProblemReport) model_->openProblemReport(ProblemReportOrigin::downloadError);
        });
    layout->addWidget(callToAction_);
  } else {
    callToAction_ = new CallToActionCard(body, [this] { downloadFromCallToAction(); });
    layout->addWidget(callToAction_);
  }
  // Tab goes through the middle's buttons first, then the rows (new widgets join the chain last).
  std::vector<QWidget*> chain;
  // With a failure the chain is retry, report and the five rows: 7 widgets, linked in 6 pairs.
  // With the hint it is the rows alone.
  if (card_) chain.push_back(card_->copyButton());
  if (callToAction_ && callToAction_->downloadButton()) chain.push_back(callToAction_->downloadButton());
  if (callToAction_ && callToAction_->actions()) {
    chain.push_back(callToAction_->actions()->retryButton());
    chain.push_back(callToAction_->actions()->reportButton());
  }
  chain.insert(chain.end(), rows_.begin(), rows_.end());
  for (std::size_t i = 1; i < chain.size(); ++i) {
    if (chain[i - 1] && chain[i]) QWidget::setTabOrder(chain[i - 1], chain[i]);
  }
  updateGeometry();
}

void MenuBarView::refreshRows() {
  rows_[pasteLast]->setShortcutText(text(MenuBarRules::pasteLastShortcut(model_->settings.get())));
  const app::AppUpdater* updater = environment_.updater;
  // Without an updater both flags are false, which gives the ordinary title, no tint and a
  // disabled row.
  const MenuBarRules::UpdateRow update =
      MenuBarRules::updateRow(updater && updater->canCheckForUpdates(), updater && updater->hasPendingUpdate());
  rows_[checkUpdates]->setTitle(text(update.title));
  rows_[checkUpdates]->setTint(update.tinted ? std::optional(ui::Color::tovikText) : std::nullopt);
  rows_[checkUpdates]->setEnabled(update.enabled);
}

// Each target is optional; where it is absent the row does nothing more than close the panel.
void MenuBarView::runRow(Row which) {
  switch (which) {
    case pasteLast:
      if (app::TovikBackend* backend = model_->backend()) backend->pasteLastDictation(true);
      break;
    case checkUpdates:
      if (environment_.updater) environment_.updater->checkForUpdates();
      break;
    case reportProblem:
      if (model_->openProblemReport) model_->openProblemReport(ProblemReportOrigin::menu);
      break;
    case settings:
      if (environment_.showSettings) environment_.showSettings(std::nullopt);
      break;
    case quit:
      if (environment_.quit) environment_.quit();
      break;
  }
}

void MenuBarView::copyLastDictation() {
  // Takes the text from the model at the time of the press, not from the card, and front() needs a
  // history that is not empty.
  const std::vector<app::HistoryRow>& history = model_->history.get();
  if (history.empty()) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  clipboard->clear();
  clipboard->setText(text(history.front().text));
  setCopied(true);
  // Every press waits on its own; the first to finish puts the title back.
  scope_.spawn(resetCopiedAfter(this));
}

Task<void> MenuBarView::resetCopiedAfter(MenuBarView* self) {
  try {
    co_await sleep(self->environment_.clock, kCopiedSeconds);
  } catch (const CancellationError&) {
    // An interrupted wait puts the title back all the same.
  }
  self->setCopied(false);
}

void MenuBarView::setCopied(bool copied) {
  copied_ = copied;
  // The card may have given way to other content during the wait.
  if (card_) card_->copyButton()->setCopied(copied);
}

void MenuBarView::downloadFromCallToAction() {
  closeMenuBarPanel();
  if (app::TovikBackend* backend = model_->backend()) {
    // The ids are a copy that lives through the loop, so it does not depend on the model's rows
    // staying as they are while downloads start.
    for (const std::string& id : MenuBarRules::downloadIds(model_->models.get())) backend->downloadModel(id);
  }
  // The settings open even if there was no backend or nothing to download.
  if (environment_.showSettings) environment_.showSettings(std::string("about"));
}

// The panel stays open: once the model reports a running download, refreshMiddle replaces the
// failure card with the last dictation or the hint.
void MenuBarView::retryDownload() {
  if (app::TovikBackend* backend = model_->backend()) {
    for (const std::string& id : MenuBarRules::retryIds(model_->models.get())) backend->downloadModel(id);
  }
}

}  // namespace tovik::hud
