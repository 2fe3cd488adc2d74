/*
 * Shows one report session as a page: a field for the user's description, a list and preview of
 * the report's contents, and the hand-over buttons. Data runs in a loop through the session:
 * typing and clicks change it, and its tracked report, description and notice call back the
 * matching update method here. The widgets are therefore built first, then the subscriptions are
 * made, then each update runs once to fill them. The preview takes its text from the session's own
 * methods, so it shows the same text that is copied.
 */
#include "app/reportviews/ProblemReportView.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/reportviews/ReportParts.h"
#include "app/settings/PageHeader.h"
#include "app/settings/SettingsText.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/IconShape.h"
#include "app/ui/ReadOnlyTextView.h"
#include "app/ui/SectionLabel.h"
#include "app/ui/SegmentedPicker.h"
#include "app/ui/SettingRow.h"
#include "app/ui/TextLabel.h"

namespace tovik::reportviews {
namespace {

using settings::qtr;

// Page metrics: the page's sides, the cards' shadow room beside and below them.
constexpr int kSide = 32, kTop = 40, kSpacing = 18, kLabelToCard = 10;

// The room a card widget occupies beyond its visible edge; the layouts subtract it from their
// distances so that these hold between visible edges.
QMargins bleed() { return ui::Card::shadowRoom(); }

// A part that is not a card, inset so that its edges line up with the cards'.
QWidget* inset(QWidget* widget) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  // Only the sides are inset; vertical distances are left to the surrounding column.
  layout->setContentsMargins(bleed().left(), 0, bleed().right(), 0);
  layout->addWidget(widget);
  return box;
}

ui::Button* iconButton(const QString& title, ui::ButtonStyle style, std::optional<ui::TovikIconName> icon) {
  auto* button = new ui::Button(title, style);
  if (icon) {
    // The icon's name is captured by value, since the painter function outlives this call. The
    // colour is supplied at paint time, so the icon follows the button.
    button->setIcon([name = *icon](QPainter& painter, const QRectF& box, const QColor& color) {
      ui::paintIcon(painter, name, box, color);
    }, QSizeF(14, 14));
  }
  return button;
}

}  // namespace

ProblemReportView::ProblemReportView(std::shared_ptr<app::ProblemReportSession> session, app::HotkeyChoice dictationKey,
                                     QWidget* parent)
    : QWidget(parent), session_(std::move(session)), dictationKey_(dictationKey) {
  auto* page = new QVBoxLayout(this);
  // The content stands at the top; the room below it (24 or more) is what gives way where the
  // fonts run taller than the page was drawn for, never the parts themselves.
  page->setContentsMargins(kSide - bleed().left(), kTop, kSide - bleed().right(), 0);
  page->setSpacing(0);
  page->addWidget(inset(new settings::PageHeader(
      qtr("Сообщить о проблеме"),
      qtr("Tovik соберёт диагностику на этом компьютере. Ничего не уйдёт, пока вы сами не отправите отчёт. Звук, "
          "тексты диктовок, история и словарь в отчёт не попадают."))));
  page->addSpacing(kSpacing);
  page->addWidget(makeDescription());
  // The card above already ends with its shadow room, which counts towards the 18 of spacing; the
  // gap before the actions is worked out the same way.
  page->addSpacing(kSpacing - bleed().bottom());
  page->addWidget(makeContents());
  page->addSpacing(kSpacing - bleed().bottom());
  page->addWidget(inset(makeActions()));
  page->addStretch(1);
  setFixedSize(kWidth, kHeight);

  reportSubscription_ = session_->report.subscribe([this](const DiagnosticsReport&) { reportChanged(); });
  descriptionSubscription_ = session_->userDescription.subscribe([this](const std::string&) { descriptionChanged(); });
  noticeSubscription_ = session_->notice.subscribe([this](const std::optional<std::string>&) { noticeChanged(); });
  // Subscribers hear only of later changes, so the present values are applied by hand. Each call
  // touches widgets made above: the crash line, tabs and preview, then the editor, then the
  // notice.
  reportChanged();
  descriptionChanged();
  noticeChanged();
}

ProblemReportView::~ProblemReportView() = default;

QWidget* ProblemReportView::makeDescription() {
  auto* block = new QWidget;
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(inset(new ui::SectionLabel(qtr("Что случилось?"))));
  // The card's top shadow room makes up the rest of the distance from label to card.
  column->addSpacing(kLabelToCard - bleed().top());

  // The placeholder depends on where the report was opened from and is chosen once; afterwards
  // only its visibility changes.
  auto* field = descriptionField_ = new DescriptionField(placeholder(session_->origin(), dictationKey_));
  placeholder_ = field->placeholder();
  editor_ = field->editor();
  editor_->setAccessibleName(qtr("Что случилось?"));
  // Covers every edit, pasted text included. Text set by descriptionChanged() is kept out by
  // blocking the editor's signals.
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] { descriptionTyped(); });

  auto* card = new ui::Card(0);
  card->setContent(field);
  column->addWidget(card);
  return block;
}

QWidget* ProblemReportView::makeContents() {
  auto* block = new QWidget;
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(
      inset(new ui::SectionLabel(qtr("Что будет в отчёте"), qtr("Ровно этот текст и эти файлы — можно проверить перед отправкой."))));
  column->addSpacing(kLabelToCard - bleed().top());

  auto* inside = new QWidget;
  auto* stack = new QVBoxLayout(inside);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(0);

  auto* lines = new QWidget;
  auto* list = new QVBoxLayout(lines);
  list->setContentsMargins(14, 14, 14, 14);
  list->setSpacing(7);
  list->addWidget(new ReportLine(ui::TovikIconName::info, qtr("Версия Tovik и системы, модель компьютера, процессор, память")));
  list->addWidget(new ReportLine(ui::TovikIconName::waveform, qtr("Состояние модели и разрешений, текущие настройки")));
  list->addWidget(
      new ReportLine(ui::TovikIconName::textLines, qtr("Журнал Tovik — последние записи о работе (без текстов диктовок)")));
  // Left empty here because its text depends on the number of crash reports; reportChanged() fills
  // it now and after each new collection.
  auto* crashes = new ReportLine(ui::TovikIconName::warning, QString());
  crashLine_ = crashes->label();
  list->addWidget(crashes);
  list->addWidget(new ReportLine(ui::TovikIconName::lock,
                                 qtr("Не попадает: звук, тексты диктовок, история, словарь, названия приложений"),
                                 ReportLine::Kind::excluded));
  stack->addWidget(lines);

  auto* divider = new QWidget;
  auto* dividerRow = new QHBoxLayout(divider);
  dividerRow->setContentsMargins(0, 0, 16, 0);
  dividerRow->addWidget(new ui::RowDivider);
  stack->addWidget(divider);

  auto* area = new QWidget;
  auto* areaColumn = new QVBoxLayout(area);
  areaColumn->setContentsMargins(14, 14, 14, 14);
  areaColumn->setSpacing(10);
  tabs_ = new ui::SegmentedPickerBase;
  // The picker reports a position and not a tab, so the index is looked up in shownTabs_, which
  // reportChanged() keeps in the order of the titles. An index outside the list is ignored.
  connect(tabs_, &ui::SegmentedPickerBase::segmentChosen, this, [this](int index) {
    if (index >= 0 && index < static_cast<int>(shownTabs_.size())) setPreviewTab(shownTabs_[static_cast<std::size_t>(index)]);
  });
  areaColumn->addWidget(tabs_, 0, Qt::AlignLeft);
  preview_ = new ui::ReadOnlyTextView;
  // Set before the first text arrives, which happens when the constructor calls reportChanged().
  preview_->setSnapshotCut(kPreviewCut);
  areaColumn->addWidget(new PreviewWell(preview_));
  stack->addWidget(area);

  auto* card = new ui::Card(0);
  card->setContent(inside);
  column->addWidget(card);
  return block;
}

QWidget* ProblemReportView::makeActions() {
  auto* block = new QWidget;
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  const ui::ButtonStyle soft = ui::ButtonStyle::soft(ui::Color::tovikText, true);
  email_ = iconButton(qtr("Отправить письмом"), ui::ButtonStyle::accent(true), ui::TovikIconName::mail);
  row->addWidget(email_, 0, Qt::AlignVCenter);
  // The button exists only with a configured chat, so the row closes up without it and the
  // connection below is made on the same condition.
  if (session_->hasSupportChat()) {
    telegram_ = iconButton(qtr("Написать в Telegram"), soft, ui::TovikIconName::send);
    row->addWidget(telegram_, 0, Qt::AlignVCenter);
  }
  row->addSpacing(8);
  // The stretch takes the spare width and pushes the folder and copy buttons to the trailing edge;
  // the fixed 8 before it keeps the two groups apart when none is spare.
  row->addStretch(1);
  folder_ = new ui::Button(qtr("Показать в папке"), soft);
  copy_ = new ui::Button(qtr("Скопировать"), soft);
  row->addWidget(folder_, 0, Qt::AlignVCenter);
  row->addWidget(copy_, 0, Qt::AlignVCenter);
  column->addLayout(row);
  // The notice and the hint are both in the column, but noticeChanged() shows one at a time: the
  // hint until the first action has an outcome, the notice from then on.
  notice_ = new ui::TextLabel(QString(), ui::Font::tovikCaption, ui::Color::tovikText);
  hint_ = new ui::TextLabel(qtr("Письмо на %@ откроется в вашей почте с архивом во вложении — отправляете вы сами.",
                                session_->supportEmail()),
                            ui::Font::tovikCaption, ui::Color::tovikTextTertiary);
  column->addWidget(notice_);
  column->addWidget(hint_);

  // Each hand-over finishes before the next event; its outcome arrives as the notice.
  connect(email_, &QAbstractButton::clicked, this, [this] { session_->sendByEmail(); });
  if (telegram_) connect(telegram_, &QAbstractButton::clicked, this, [this] { session_->openTelegram(); });
  connect(folder_, &QAbstractButton::clicked, this, [this] { session_->showInFinder(); });
  connect(copy_, &QAbstractButton::clicked, this, [this] { session_->copyText(); });
  return block;
}

// A crash and a failed download get their own prompts; the other origins share the example with
// the dictation key. The switch names every case instead of using a default, so compilers that
// check enum switches can point out a new origin.
QString ProblemReportView::placeholder(ProblemReportOrigin origin, app::HotkeyChoice dictationKey) {
  switch (origin) {
    case ProblemReportOrigin::crash:
      return qtr("Что вы делали, когда Tovik закрылся? (необязательно)");
    case ProblemReportOrigin::downloadError:
      return qtr("Например: загрузка обрывается на 40% через Wi-Fi в офисе.");
    case ProblemReportOrigin::menu:
    case ProblemReportOrigin::settings:
    case ProblemReportOrigin::modelError:
      break;
  }
  // The key goes through inUse() first, so the example names the key in use rather than the raw
  // choice.
  return qtr("Например: после нажатия %@ ничего не происходит в Telegram.",
             app::keyNameAfterPressing(app::HotkeyChoices::inUse(dictationKey)));
}

std::vector<std::pair<ProblemReportView::PreviewTab, QString>> ProblemReportView::tabsOf(const DiagnosticsReport& report) {
  // Summary and log are present even when the log is empty; the crashes tab comes last and only
  // with crash reports. Two reports give three tabs, the third titled "Сбои (2)", so the first two
  // positions never shift.
  std::vector<std::pair<PreviewTab, QString>> tabs{{PreviewTab::summary, qtr("Сводка")}, {PreviewTab::log, qtr("Журнал")}};
  if (!report.crashReports.empty()) tabs.emplace_back(PreviewTab::crashes, qtr("Сбои (%lld)", report.crashReports.size()));
  return tabs;
}

QString ProblemReportView::crashLineText(const DiagnosticsReport& report) {
  if (report.crashReports.empty()) return qtr("Отчётов о сбоях Tovik нет");
  return qtr("Отчёты о сбоях Tovik: %lld (имя пользователя и пути убраны)", report.crashReports.size());
}

// Summary and log come straight from the session, description included. The crashes case leaves
// the switch and is put together below.
QString ProblemReportView::previewText(const app::ProblemReportSession& session, PreviewTab tab) {
  switch (tab) {
    case PreviewTab::summary:
      return QString::fromStdString(session.summaryText());
    case PreviewTab::log:
      return QString::fromStdString(session.logText());
    case PreviewTab::crashes:
      break;
  }
  std::string text;
  for (const DiagnosticsReport::CrashAttachment& crash : session.report.get().crashReports) {
    // Every entry starts with a header line, so the text is empty only before the first one: the
    // blank line falls between entries, never at the start. Without crash reports the result is an
    // empty string.
    if (!text.empty()) text += "\n\n";
    text += "=== " + crash.fileName + " ===\n" + crash.text;
  }
  return QString::fromStdString(text);
}

void ProblemReportView::setPreviewTab(PreviewTab tab) {
  // The choice is stored even if the tab is not shown at present; then no segment is selected, and
  // reportChanged() selects it once the tab appears.
  previewTab_ = tab;
  const auto shown = std::find(shownTabs_.begin(), shownTabs_.end(), tab);
  tabs_->setSelectedIndex(shown == shownTabs_.end() ? std::nullopt
                                                    : std::optional<int>(static_cast<int>(shown - shownTabs_.begin())),
                          true);
  showPreview();
}

// Runs after each collection, so a hand-over that collects again also renews what the page shows.
void ProblemReportView::reportChanged() {
  const DiagnosticsReport& report = session_->report.get();
  crashLine_->setText(crashLineText(report));
  const auto tabs = tabsOf(report);
  std::vector<PreviewTab> shown;
  QStringList titles;
  for (const auto& [tab, title] : tabs) {
    shown.push_back(tab);
    titles << title;
  }
  // The titles are replaced only when they differ. The count is part of the crashes title, so
  // going from one crash report to two changes them even though the tabs stay the same.
  if (titles != tabs_->titles()) tabs_->setTitles(titles);
  // Must be stored before the selection is looked up, as the index has to fit the new titles.
  shownTabs_ = std::move(shown);
  // The selected tab stays the view's; a crashes tab that went away selects no segment.
  const auto selected = std::find(shownTabs_.begin(), shownTabs_.end(), previewTab_);
  tabs_->setSelectedIndex(selected == shownTabs_.end()
                              ? std::nullopt
                              : std::optional<int>(static_cast<int>(selected - shownTabs_.begin())));
  // Needed even when the tabs are unchanged, because the log and summary may have new text. If the
  // selected crashes tab has gone, the preview becomes empty.
  showPreview();
}

void ProblemReportView::descriptionChanged() {
  const std::string& description = session_->userDescription.get();
  placeholder_->setVisible(description.empty());
  // While the user types, the change comes back here with the editor already holding the same
  // text. Setting it again would move the cursor and clear the undo history, so only a description
  // changed from elsewhere is written.
  if (editor_->toPlainText().toStdString() != description) {
    // Without the blocker, setPlainText() would emit textChanged and send the text back to the
    // session.
    const QSignalBlocker quiet(editor_);
    editor_->setPlainText(QString::fromStdString(description));
  }
  descriptionField_->setShotText(QString::fromStdString(description));
  // The description appears in the summary only; the log and crash previews do not depend on it.
  if (previewTab_ == PreviewTab::summary) showPreview();
}

void ProblemReportView::descriptionTyped() {
  const QByteArray typed = editor_->toPlainText().toUtf8();
  // The size is passed explicitly, so the UTF-8 text is taken whole and not up to a first null
  // byte.
  session_->userDescription.set(std::string(typed.constData(), static_cast<std::size_t>(typed.size())));
}

void ProblemReportView::noticeChanged() {
  const std::optional<std::string>& notice = session_->notice.get();
  // An absent notice clears the label as well as hiding it, so no old text is left in it.
  notice_->setText(notice ? QString::fromStdString(*notice) : QString());
  notice_->setVisible(notice.has_value());
  hint_->setVisible(!notice.has_value());
}

// isHidden() tells what noticeChanged() set even before the window is on screen, when isVisible()
// would be false for both labels.
ui::TextLabel* ProblemReportView::feedbackLine() const { return notice_->isHidden() ? hint_ : notice_; }

void ProblemReportView::showPreview() { preview_->setText(previewText(*session_, previewTab_)); }

void ProblemReportView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // The colour is resolved for this widget at each paint, not stored, so a repaint picks up its
  // current value.
  painter.fillRect(rect(), ui::Color::tovikBackground.resolve(this));
}

}  // namespace tovik::reportviews
