/*
 * Tests the report window as a view over a shared session: the test changes the session or acts on
 * the window's controls, then reads tabs, preview, placeholder and feedback line. Typing flows
 * into the session's description and returns in the summary, while a new report set on the session
 * rebuilds the tabs and preview. Several tests guard what must not move, such as the reader's
 * scroll position, selection and chosen tab. Buttons are checked through the recorded hand-over
 * calls, and the look through rendered shots.
 */
#include "app/reportviews/ProblemReportView.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/reportviews/CrashPromptView.h"
#include "app/ui/Button.h"
#include "app/ui/ReadOnlyTextView.h"
#include "app/ui/SegmentedPicker.h"
#include "app/ui/TextLabel.h"
#include "core/telemetry/TelemetryEndpoint.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/reportviews/ReportViewsFixture.h"

namespace tovik::reportviews::testing {
namespace {

using tovik::testing::renderForTest;
using Tab = ProblemReportView::PreviewTab;

constexpr app::HotkeyChoice kKey = app::HotkeyChoices::linuxDefault;

class ProblemReportViewTest : public ReportViewsTest {};

TEST_F(ProblemReportViewTest, TabsAndTheCrashLineFollowTheNumberOfCrashReports) {
  // The crash tab exists only when there are crash reports, and its title carries their number.
  // The line under test then also changes from "none" to a count.
  struct Case {
    int crashes;
    QStringList tabs;
    QString crashLine;
  };
  for (const Case& c : {Case{0, {"Сводка", "Журнал"}, "Отчётов о сбоях Tovik нет"},
                        Case{2, {"Сводка", "Журнал", "Сбои (2)"},
                             "Отчёты о сбоях Tovik: 2 (имя пользователя и пути убраны)"}}) {
    ProblemReportView view(session(reportWith(c.crashes)), kKey);
    EXPECT_EQ(view.size(), QSize(660, 720));
    EXPECT_EQ(view.tabs()->titles(), c.tabs) << c.crashes;
    EXPECT_EQ(view.crashLine()->text(), c.crashLine);
    // A new window opens on the summary, whatever the number of tabs.
    EXPECT_EQ(view.tabs()->selectedIndex(), std::optional<int>(0));
  }
}

TEST_F(ProblemReportViewTest, ThePreviewShowsEachTabsText) {
  // Held by the test as well as by the view, so expected texts come from the very session that is
  // shown.
  auto shared = session(reportWith(2));
  ProblemReportView view(shared, kKey);
  EXPECT_EQ(view.preview()->text(), QString::fromStdString(shared->summaryText()));
  // Emitting the picker's signal stands for the user's choice of a segment, without needing a
  // mouse position.
  emit view.tabs()->segmentChosen(1);
  EXPECT_EQ(view.previewTab(), Tab::log);
  EXPECT_EQ(view.preview()->text(), QString::fromStdString(shared->logText()));
  emit view.tabs()->segmentChosen(2);
  // Each crash report stands under a header with its file name, and a blank line separates it from
  // the next.
  EXPECT_EQ(view.preview()->text(),
            "=== Tovik-2026-12-10-101010.ips ===\n{\"pid\": \"<redacted>\"}\n\n"
            "=== Tovik-2026-12-11-101010.ips ===\n{\"pid\": \"<redacted>\"}");
}

// The example names the dictation key in use (a key fn is the default key here).
TEST_F(ProblemReportViewTest, ThePlaceholderFollowsTheOriginAndTheKeyAndHidesOnceTheUserTypes) {
  using app::HotkeyChoice;
  // Crash and download error have sentences of their own and ignore the key. Menu, settings and
  // model error share one sentence that names the key, with a no-break space inside the key's
  // name.
  struct Case {
    ProblemReportOrigin origin;
    HotkeyChoice key;
    QString text;
  };
  const Case cases[] = {
      {ProblemReportOrigin::crash, HotkeyChoice::rightControl, "Что вы делали, когда Tovik закрылся? (необязательно)"},
      {ProblemReportOrigin::downloadError, HotkeyChoice::rightControl,
       "Например: загрузка обрывается на 40% через Wi-Fi в офисе."},
      {ProblemReportOrigin::menu, HotkeyChoice::rightControl,
       "Например: после нажатия правого\u00A0Ctrl ничего не происходит в Telegram."},
      {ProblemReportOrigin::settings, HotkeyChoice::rightOption,
       "Например: после нажатия правого\u00A0Alt ничего не происходит в Telegram."},
      {ProblemReportOrigin::modelError, HotkeyChoice::rightCommand,
       "Например: после нажатия правого\u00A0Super ничего не происходит в Telegram."},
      {ProblemReportOrigin::menu, HotkeyChoice::fn, "Например: после нажатия правого\u00A0Ctrl ничего не происходит в Telegram."},
  };
  for (const Case& c : cases) {
    ProblemReportView view(session(reportWith(0), c.origin), c.key);
    EXPECT_EQ(view.placeholderLabel()->text(), c.text);
    EXPECT_FALSE(view.placeholderLabel()->isHidden());
  }
  {
    app::testing::LanguageGuard english(app::UiLanguage::en);
    // The text comes from a static function, so the English form is checked without building a
    // window.
    EXPECT_EQ(ProblemReportView::placeholder(ProblemReportOrigin::menu, HotkeyChoice::rightOption),
              "For example: nothing happens in Telegram after pressing right\u00A0Alt.");
  }
  auto shared = session(reportWith(0));
  ProblemReportView view(shared, kKey);
  EXPECT_TRUE(view.descriptionEditor()->tabChangesFocus()) << "Tab leaves the description";
  // Real input into the editor, not a change of the session: it must travel to the description and
  // hide the placeholder.
  view.descriptionEditor()->insertPlainText("П");
  EXPECT_EQ(shared->userDescription.get(), "П");
  EXPECT_TRUE(view.placeholderLabel()->isHidden());
  view.descriptionEditor()->clear();
  // Clearing brings the placeholder back, so it depends on the text being empty and not on whether
  // the user has ever typed.
  EXPECT_FALSE(view.placeholderLabel()->isHidden());
}

TEST_F(ProblemReportViewTest, TheSummaryFollowsTypingAndScrollsBackToItsTop) {
  auto shared = session(reportWith(0, 0));
  ProblemReportView view(shared, kKey);
  // The window is shown so that it is laid out; the scroll range read below depends on the
  // preview's actual size.
  view.show();
  QPlainTextEdit* preview = view.preview()->editor();
  QScrollBar* bar = preview->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0) << "the summary is taller than the preview";
  // Moved to the end first; otherwise the 0 expected after typing would prove nothing.
  bar->setValue(bar->maximum());
  view.descriptionEditor()->insertPlainText("Не вставляется текст");
  EXPECT_NE(view.preview()->text().indexOf("Не вставляется текст"), -1);
  // The changed summary is shown from its top, where the reader was not before.
  EXPECT_EQ(bar->value(), 0);

  // The log tab keeps its text while the user types; back on the summary it starts at the top.
  emit view.tabs()->segmentChosen(1);
  const QString log = view.preview()->text();
  view.descriptionEditor()->insertPlainText(" в Kate");
  // The description is part of the summary and not of the log, so typing must leave this tab's
  // text alone.
  EXPECT_EQ(view.preview()->text(), log);
  emit view.tabs()->segmentChosen(0);
  // Text typed while another tab was open is there on return, so the summary is made from the
  // current description.
  EXPECT_NE(view.preview()->text().indexOf("Не вставляется текст в Kate"), -1);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(ProblemReportViewTest, AnUnchangedTextKeepsTheReadersScrollAndSelection) {
  auto shared = session(reportWith(0, 60));
  ProblemReportView view(shared, kKey);
  view.show();
  emit view.tabs()->segmentChosen(1);
  QPlainTextEdit* preview = view.preview()->editor();
  QScrollBar* bar = preview->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // The middle is used because a reset to the top, or a jump to the end, would both be noticed.
  bar->setValue(bar->maximum() / 2);
  QTextCursor cursor = preview->textCursor();
  // The anchor stays at 5 and the position moves to 20, which selects 15 characters.
  cursor.setPosition(5);
  cursor.setPosition(20, QTextCursor::KeepAnchor);
  preview->setTextCursor(cursor);
  // Read after the selection is set, in case placing the cursor scrolls the preview.
  const int scrolled = bar->value();

  // A refreshed report with the same log (a crash report more), a description typed on another
  // tab, the tab chosen again: the same log text each time.
  shared->report.set(reportWith(1, 60));
  // Three titles show that the new report has reached the view, so the unchanged scroll below is
  // not due to a missed update.
  ASSERT_EQ(view.tabs()->titles().size(), 3);
  EXPECT_EQ(view.tabs()->selectedIndex(), std::optional<int>(1));
  shared->userDescription.set("что-то");
  emit view.tabs()->segmentChosen(1);
  // Setting the same text again would reset scroll and selection, so the view has to leave an
  // equal text untouched.
  EXPECT_EQ(bar->value(), scrolled);
  EXPECT_EQ(preview->textCursor().selectionStart(), 5);
  EXPECT_EQ(preview->textCursor().selectionEnd(), 20);
}

TEST_F(ProblemReportViewTest, ANoticeReplacesTheHint) {
  auto shared = session(reportWith(0));
  ProblemReportView view(shared, kKey);
  // Hint and notice are two labels of which one is in use; feedbackLine() tells which. Before a
  // hand-over it is the hint.
  EXPECT_EQ(view.feedbackLine(), view.hintLabel());
  EXPECT_EQ(view.hintLabel()->text(),
            "Письмо на support@tovik.app откроется в вашей почте с архивом во вложении — отправляете вы сами.");
  // A click sets a notice on the session, and the view reacts to that. Copying also needs no
  // archive, hence the single recorded call.
  view.copyButton()->click();
  EXPECT_EQ(handOver.calls, std::vector<std::string>{"copy"});
  EXPECT_EQ(view.feedbackLine(), view.noticeLabel());
  EXPECT_EQ(view.noticeLabel()->text(), "Текст отчёта скопирован (без файлов сбоев).");
  EXPECT_TRUE(view.hintLabel()->isHidden());
}

TEST_F(ProblemReportViewTest, EachButtonRunsItsHandOver) {
  // The chat link has to be given when the session is made; the view decides by it whether to
  // build the chat button.
  auto shared = session(reportWith(1), ProblemReportOrigin::menu, TelemetryEndpoint::parseURL("https://t.me/tovik"));
  ProblemReportView view(shared, kKey);
  ASSERT_NE(view.telegramButton(), nullptr) << "with a chat link the row holds four buttons";
  view.emailButton()->click();
  EXPECT_EQ(handOver.calls.front(), "compose");
  // Cleared between clicks so that front() and back() speak of the latest button alone.
  handOver.calls.clear();
  view.telegramButton()->click();
  // Checked at the back because the archive is revealed before the link opens.
  EXPECT_EQ(handOver.calls.back(), "link https://t.me/tovik");
  handOver.calls.clear();
  view.folderButton()->click();
  ASSERT_EQ(handOver.calls.size(), 1u);
  EXPECT_EQ(handOver.calls.front().rfind("reveal ", 0), 0u);
  EXPECT_EQ(view.noticeLabel()->text(), "Архив показан в папке.");

  ProblemReportView plain(session(reportWith(1)), kKey);
  // Without a link the button is absent, not merely hidden or disabled, so callers must expect a
  // null pointer.
  EXPECT_EQ(plain.telegramButton(), nullptr) << "without one, three";
}

TEST_F(ProblemReportViewTest, CrashesDroppedWhileTheirTabIsSelectedLeaveAnEmptyPreviewAndNoStaleIndex) {
  auto shared = session(reportWith(2));
  ProblemReportView view(shared, kKey);
  emit view.tabs()->segmentChosen(2);
  ASSERT_EQ(view.previewTab(), Tab::crashes);
  // Takes away the tab that is being shown. The view must not keep index 2 for a picker that now
  // has only two segments.
  shared->report.set(reportWith(0));
  EXPECT_EQ(view.tabs()->titles(), (QStringList{"Сводка", "Журнал"}));
  // No segment is selected, and the view does not jump to another tab of its own accord.
  EXPECT_EQ(view.tabs()->selectedIndex(), std::nullopt);
  EXPECT_EQ(view.preview()->text(), "");
  EXPECT_EQ(view.crashLine()->text(), "Отчётов о сбоях Tovik нет");

  // The crashes come back: their tab is the selected one again.
  shared->report.set(reportWith(1));
  // The chosen tab was remembered while it was missing, so the same choice comes back along with
  // the reports.
  EXPECT_EQ(view.tabs()->selectedIndex(), std::optional<int>(2));
  EXPECT_EQ(view.tabs()->titles().at(2), "Сбои (1)");
  EXPECT_TRUE(view.preview()->text().startsWith("=== Tovik-2026-12-10-101010.ips ==="));
  emit view.tabs()->segmentChosen(0);
  // The picker still works after the tab vanished and returned.
  EXPECT_EQ(view.previewTab(), Tab::summary);
}

TEST_F(ProblemReportViewTest, ShotsOfTheEmptyAndTheFilledReport) {
  auto shared = session(reportWith(2, 40));
  {
    ProblemReportView view(shared, kKey);
    const QImage image = renderForTest(view, in(ui::Appearance::light), "report");
    // Twice the window's 660 × 720.
    EXPECT_EQ(image.size(), QSize(1320, 1440));
  }
  // Description and notice are set before the second view is built, so that view must take up the
  // session's present state and not only later changes.
  shared->userDescription.set(
      ProblemReportView::placeholder(ProblemReportOrigin::menu, app::HotkeyChoices::linuxDefault).toStdString());
  shared->notice.set(app::tr("Письмо открыто в почте — проверьте и отправьте его."));
  ProblemReportView view(shared, kKey);
  EXPECT_TRUE(view.placeholderLabel()->isHidden());
  const QImage light = renderForTest(view, in(ui::Appearance::light), "report-filled");
  const QImage dark = renderForTest(view, in(ui::Appearance::dark), "report-filled-dark");
  EXPECT_EQ(light.size(), QSize(1320, 1440));
  // No editor in a shot: the description shows as static text where the placeholder stands.
  const QPoint text = view.placeholderLabel()->mapTo(&view, QPoint(0, 0));
  // Counts pixels on a 300-pixel row through the first text line, 8 below the label's top, that
  // differ from the surface colour by more than a small tolerance. More than 30 of them means that
  // text was drawn.
  int inked = 0;
  for (int x = 0; x < 300; ++x) {
    const QColor pixel = tovik::testing::pixelAt(light, QPointF(text.x() + x, text.y() + 8));
    if (!tovik::testing::colorNear(pixel, ui::Color::tovikSurface.resolve(ui::Appearance::light), 2)) ++inked;
  }
  EXPECT_GT(inked, 30);
  const QImage editor = renderForTest(*view.descriptionEditor(), in(ui::Appearance::light), "editor");
  // The editor rendered alone must be one flat colour, so the text counted above came from the
  // static copy and not from the editor.
  for (int y = 0; y < editor.height(); ++y) {
    for (int x = 0; x < editor.width(); ++x) ASSERT_EQ(editor.pixel(x, y), editor.pixel(0, 0)) << "the editor draws no text";
  }
  EXPECT_TRUE(tovik::testing::colorNear(tovik::testing::pixelAt(dark, QPointF(4, 4)), background(ui::Appearance::dark)));
}

TEST_F(ProblemReportViewTest, EveryTextOfTheWindowAndThePromptHasAnEnglishForm) {
  auto shared = session(reportWith(2));
  // The lambda builds its texts and views inside itself, so each run takes them in the language
  // set at that moment.
  app::testing::expectEveryTextHasAnEnglishForm([&] {
    std::vector<std::string> texts;
    // Three origins are enough: the remaining ones share the menu's sentence.
    for (ProblemReportOrigin origin : {ProblemReportOrigin::crash, ProblemReportOrigin::downloadError, ProblemReportOrigin::menu}) {
      texts.push_back(ProblemReportView::placeholder(origin, kKey).toStdString());
    }
    for (const auto& [tab, title] : ProblemReportView::tabsOf(reportWith(2))) texts.push_back(title.toStdString());
    texts.push_back(ProblemReportView::crashLineText(reportWith(0)).toStdString());
    texts.push_back(ProblemReportView::crashLineText(reportWith(2)).toStdString());
    // Given a chat link and a crash report so that the optional chat button and crash tab are
    // present and their texts are collected too.
    ProblemReportView view(session(reportWith(1), ProblemReportOrigin::menu, TelemetryEndpoint::parseURL("https://t.me/t")),
                           kKey);
    for (ui::TextLabel* label : view.findChildren<ui::TextLabel*>()) {
      // A label without text, such as a notice not yet set, has nothing to translate.
      if (!label->text().isEmpty()) texts.push_back(label->text().toStdString());
    }
    for (ui::Button* button : view.findChildren<ui::Button*>()) texts.push_back(button->text().toStdString());
    CrashPromptView prompt({}, {});
    for (ui::TextLabel* label : prompt.findChildren<ui::TextLabel*>()) texts.push_back(label->text().toStdString());
    for (ui::Button* button : prompt.findChildren<ui::Button*>()) texts.push_back(button->text().toStdString());
    return texts;
  });
}

}  // namespace
}  // namespace tovik::reportviews::testing
