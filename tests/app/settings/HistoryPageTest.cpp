// The history page over the application state: search, paging, the empty card, clearing,
// retention, and its rows (copy, delete, the cut text). Review shots light and dark.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/settings/HistoryRowView.h"
#include "app/settings/HistorySettingsView.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/TextLabel.h"
#include "app/ui/TovikIcon.h"
#include "tests/app/settings/SettingsFixture.h"

namespace tovik::settings {
namespace {

using app::HistoryRow;
using testing::renderForTest;

// Drives the history page through its real widgets and checks both what it shows and what reaches
// the backend. A test calls launch(), puts rows into vm->history, builds a page over the bridge,
// then types or clicks and reads back the rows, labels and recorded backend calls. Two clocks are
// at work: harness.clock dates the rows and times the copy mark, while clock moves the fades.
// Views and dialogs that are deleted later go only when the test flushes the deferred deletes
// itself. The review tests at the end reuse these helpers but render the whole settings view.
class HistoryPageTest : public SettingsTest {
 protected:
  // The date is counted back from the harness's clock, so a row's age does not depend on when the
  // test runs. The id is random, so two rows with the same text are still different entries.
  HistoryRow row(const std::string& text, std::optional<std::string> app = std::nullopt, double minutesAgo = 5,
                 double duration = 4) {
    return HistoryRow{Uuid::random(), harness.clock.wallNow() - std::chrono::seconds(static_cast<int>(minutesAgo * 60)),
                      text, std::nullopt, std::move(app), duration};
  }
  // Row i is i + 1 minutes old, which gives a newest-first list: of 41 rows, "запись 0" is one
  // minute old and "запись 40" is 41 minutes old.
  std::vector<HistoryRow> rows(int count) {
    std::vector<HistoryRow> list;
    for (int i = 0; i < count; ++i) list.push_back(row("запись " + std::to_string(i), std::nullopt, i + 1));
    return list;
  }
  // The page gets a size but is not shown, so the tests ask isHidden(), which reports an explicit
  // hide. isVisible() would be false for every child of an unshown page.
  std::unique_ptr<HistorySettingsView> page() {
    auto view = std::make_unique<HistorySettingsView>(*bridge, environment());
    view->resize(540, view->heightForWidth(540));
    return view;
  }
  // In Qt setText() emits textChanged but not textEdited, so the page has to react to the former
  // for these tests to see a search.
  void type(HistorySettingsView& view, const QString& query) { view.searchEdit()->setText(query); }
  static std::vector<std::string> shownTexts(const HistorySettingsView& view) {
    std::vector<std::string> texts;
    for (const HistoryRowView* r : view.rows()) texts.push_back(r->row().text);
    return texts;
  }
};

TEST_F(HistoryPageTest, SearchListsTheMatchingRowsInOrderAndBlanksAloneListEveryRow) {
  launch();
  vm->history.set({row("say hello", "Mousepad"), row("Hello там"), row("привет", "hello-app")});
  auto view = page();
  EXPECT_EQ(shownTexts(*view), (std::vector<std::string>{"say hello", "Hello там", "привет"}));
  type(*view, "  Hello ");
  EXPECT_EQ(shownTexts(*view), (std::vector<std::string>{"say hello", "Hello там"})) << "the app name never matches";
  // These blanks trim down to an empty query, which lists all three rows. The empty card stays
  // hidden because there are rows to show, although the field itself is not empty.
  type(*view, " \t ");
  EXPECT_EQ(view->rows().size(), 3u);
  EXPECT_TRUE(view->emptyCard()->isHidden());
  type(*view, "lo т");
  EXPECT_EQ(shownTexts(*view), (std::vector<std::string>{"Hello там"})) << "inner blanks count";
}

// 41 rows is one more than a page holds, the smallest history that needs the "more" button. The
// same extra row then shows what happens when a deletion brings the count down to exactly one
// page.
TEST_F(HistoryPageTest, FortyAtATimeBackToFortyAtAnEditAndADeletionBringsTheNextIn) {
  launch();
  vm->history.set(rows(41));
  auto view = page();
  EXPECT_EQ(view->rows().size(), 40u);
  // The button's container is what gets hidden. The button's own isHidden() would stay false,
  // since Qt reports only an explicit hide of the widget itself.
  EXPECT_FALSE(view->moreButton()->parentWidget()->isHidden());
  view->moreButton()->click();
  EXPECT_EQ(view->rows().size(), 41u);
  EXPECT_TRUE(view->moreButton()->parentWidget()->isHidden());

  // The word occurs in each of the 41 texts, so the search drops no row and the cut to 40 can only
  // come from the page limit.
  type(*view, "запись");
  EXPECT_EQ(view->rows().size(), 40u) << "an edit of the query comes back to one page";
  EXPECT_EQ(view->visibleCount(), 40u);

  // The delete button of a shown row, while 40 of 41 show.
  HistoryRowView* first = view->rows().front();
  // Copied before the click, because the row and its view are on their way out once the deletion
  // runs.
  const Uuid deleted = first->row().id;
  // Empties the record of earlier backend calls, so that the exact comparison below sees only what
  // the click sends.
  harness.take();
  first->deleteButton()->click();
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"deleteHistoryItem " + deleted.toString()});
  EXPECT_EQ(view->rows().size(), 40u);
  // Without "запись 0" the rows 1 to 40 remain. They fit the limit of 40 exactly, so the last one
  // shown is "запись 40" and nothing is left for the button to bring in.
  EXPECT_EQ(view->rows().back()->row().text, "запись 40") << "the 41st comes into view";
  EXPECT_TRUE(view->moreButton()->parentWidget()->isHidden());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the deleted row's view goes after its click
}

TEST_F(HistoryPageTest, TheEmptyCardSaysWhyAndTheClearButtonRestsOnAnEmptyHistory) {
  launch();
  auto view = page();
  EXPECT_FALSE(view->emptyCard()->isHidden());
  EXPECT_TRUE(view->listCard()->isHidden());
  EXPECT_EQ(view->emptyTitle()->text(), "История пуста");
  EXPECT_FALSE(view->emptyHint()->isHidden());
  EXPECT_EQ(view->emptyHint()->text(),
            QString::fromStdString(vm->settings.get().hotkeyHint()) + " — диктовка появится здесь.");
  EXPECT_EQ(view->emptyIcon()->name(), ui::TovikIconName::history);
  EXPECT_FALSE(view->clearButton()->isEnabled());
  EXPECT_DOUBLE_EQ(view->clearButton()->strength(), 0.5);

  // The choice of wording looks at the raw text of the field and not at the trimmed query, so two
  // spaces count as a search here even though they would list every row of a filled history.
  type(*view, "  ");
  EXPECT_EQ(view->emptyTitle()->text(), "Ничего не найдено") << "blanks alone are a search";
  EXPECT_EQ(view->emptyIcon()->name(), ui::TovikIconName::search);
  EXPECT_TRUE(view->emptyHint()->isHidden());

  // The query has to go first: while the field holds text, the search wording wins over the one
  // for retention being off.
  type(*view, "");
  view->retentionPicker()->segment(0)->click();  // "Не хранить"
  EXPECT_EQ(vm->settings.get().historyRetention, HistoryRetention::off);
  EXPECT_EQ(view->emptyTitle()->text(), "История не сохраняется");
  EXPECT_TRUE(view->emptyHint()->isHidden());
  EXPECT_EQ(view->retentionDetail()->text(), "Текст не сохраняется после вставки. Уже сохранённая история удалена.");

  // Retention is still off here, so this shows that the clear button depends on there being rows
  // and not on the retention setting.
  vm->history.set({row("one")});
  EXPECT_TRUE(view->clearButton()->isEnabled());
  EXPECT_DOUBLE_EQ(view->clearButton()->strength(), 1);
}

// The segments stand in the order of their titles, so segment(4) is "30 дней". Both directions are
// covered: a click writes the setting and notifies the backend once, and a change made elsewhere
// moves the selection.
TEST_F(HistoryPageTest, RetentionSegmentsWriteTheSettingAtOnce) {
  launch();
  auto view = page();
  EXPECT_EQ(view->retentionPicker()->titles(),
            (QStringList{"Не хранить", "1 день", "2 дня", "7 дней", "30 дней"}));
  EXPECT_EQ(view->retentionPicker()->selection(), HistoryRetention::twoDays);
  EXPECT_EQ(view->retentionDetail()->text(), "Записи старше этого срока удаляются сами.");
  view->retentionPicker()->segment(4)->click();
  EXPECT_EQ(vm->settings.get().historyRetention, HistoryRetention::thirtyDays);
  EXPECT_EQ(backendCalls(), std::vector<std::string>{"settingsDidChange"});
  editSettings([](app::AppSettings& s) { s.historyRetention = HistoryRetention::sevenDays; });
  EXPECT_EQ(view->retentionPicker()->selection(), HistoryRetention::sevenDays) << "it follows the state";
}

TEST_F(HistoryPageTest, TheConfirmationCountsEveryKeptRowAndOnlyClearClears) {
  launch();
  vm->history.set({row("alpha"), row("beta"), row("alphabet")});
  auto view = page();
  type(*view, "alpha");
  // Cancelling comes first because it must leave the three rows in place for the second round;
  // confirming empties the history.
  for (bool confirm : {false, true}) {
    harness.take();
    view->clearButton()->click();
    settings::ConfirmationDialog* dialog = view->confirmation();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Очистить всю историю?");
    EXPECT_EQ(dialog->messageLabel()->text(), "Удалятся все 3 записи. Это нельзя отменить.") << "every kept row, not the matches";
    EXPECT_EQ(dialog->confirmButton()->text(), "Очистить");
    EXPECT_EQ(dialog->cancelButton()->text(), "Отмена");
    EXPECT_TRUE(dialog->isModal());
    // Rendered in the cancelled round only, so each appearance gives one shot. The image is
    // measured in device pixels, hence the division by the pixel ratio before comparing it with
    // kWidth.
    if (!confirm) {
      for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
        const QImage shot = renderForTest(*dialog, in(appearance), appearance == ui::Appearance::light ? "light" : "dark");
        EXPECT_EQ(shot.width() / shot.devicePixelRatio(), ConfirmationDialog::kWidth);
      }
    }
    (confirm ? dialog->confirmButton() : dialog->cancelButton())->click();
    // No event loop runs between the statements of a test, so the closed dialog's deferred delete
    // is delivered by hand. confirmation() is expected to be null only after that.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->confirmation(), nullptr);
    if (!confirm) {
      EXPECT_EQ(vm->history.get().size(), 3u);
      EXPECT_TRUE(backendCalls().empty());
    } else {
      EXPECT_TRUE(vm->history.get().empty());
      EXPECT_EQ(backendCalls(), std::vector<std::string>{"clearHistory"});
      EXPECT_EQ(view->emptyTitle()->text(), "Ничего не найдено") << "the query still stands";
    }
  }
}

TEST_F(HistoryPageTest, CopyPutsExactlyTheTextOnTheClipboardAndTheMarkOutlivesANeighboursDeletion) {
  launch();
  vm->history.set({row("первая строка\nвторая", "Mousepad"), row("other")});
  auto view = page();
  // Puts a different text there first, so the check below cannot pass on something left on the
  // clipboard.
  QGuiApplication::clipboard()->setText(QStringLiteral("before"));
  HistoryRowView* first = view->rows().front();
  first->copyButton()->click();
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), QStringLiteral("первая строка\nвторая"));
  // Plain text must be the only format offered; a rich text version beside it would fail here.
  EXPECT_EQ(data->formats(), QStringList{"text/plain"});
  EXPECT_TRUE(first->isCopied());
  EXPECT_DOUBLE_EQ(first->buttonsOpacity(), 0.35) << "fading in";
  // Only the animation clock moves, so the fade finishes while the mark does not age. The 1.2 s
  // below are made up of the two 0.6 s steps on harness.clock alone.
  clock.advance(0.5);
  EXPECT_NEAR(first->buttonsOpacity(), 1, 1e-3) << "full while the mark shows, the pointer away";

  // Deleting the neighbour updates the list. The remaining row must keep its view object, because
  // a view built anew would start without the mark.
  view->rows().back()->deleteButton()->click();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(view->rows().size(), 1u);
  EXPECT_EQ(view->rows().front(), first) << "the same view";
  harness.clock.advance(0.6);
  EXPECT_TRUE(first->isCopied());
  harness.clock.advance(0.6);
  EXPECT_FALSE(first->isCopied()) << "off 1.2 s after the press, on the environment's clock";
}

TEST_F(HistoryPageTest, ARowCutsItsTextAfterThreeLinesAndNamesItsApp) {
  launch();
  std::string longText;
  // 360 characters, far more than three lines hold at a page width of 540, so the count of 3 below
  // is the cut and not the natural length.
  for (int i = 0; i < 60; ++i) longText += "слово ";
  vm->history.set({row(longText, "Mousepad", 2, 2.5), row("short", std::nullopt, 1, 0.4)});
  auto view = page();
  view->show();
  ASSERT_EQ(view->rows().size(), 2u);
  HistoryRowView* cut = view->rows()[0];
  EXPECT_EQ(cut->textLineCount(), 3);
  // With an app the pieces are five, the app at index 2 and the duration at index 4. Without one
  // there are three, and the duration moves up to index 2. Halves round up here: 2.5 s reads "3
  // с", while 0.4 s reads "0 с".
  const QStringList withApp = cut->metadata();
  ASSERT_EQ(withApp.size(), 5);
  EXPECT_EQ(withApp[1], "·");
  EXPECT_EQ(withApp[2], "Mousepad");
  EXPECT_EQ(withApp[4], "3 с");
  const QStringList without = view->rows()[1]->metadata();
  ASSERT_EQ(without.size(), 3);
  EXPECT_EQ(without[2], "0 с");
  EXPECT_EQ(view->rows()[1]->textLineCount(), 1);
  EXPECT_EQ(cut->copyButton()->accessibleName(), "Копировать");
  EXPECT_EQ(cut->deleteButton()->toolTip(), "Удалить запись");
}

class HistoryReviewTest : public HistoryPageTest {
 protected:
  // Builds its view from the state as it is now, so rows and settings must be in place before the
  // call. Only the width is checked; the look is left to whoever views the images, named like
  // "list-light".
  void shoot(const char* name) {
    SettingsView view(*bridge, environment(), SettingsTab::history, selection);
    for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
      const QString label = QString::fromLatin1(name) + (appearance == ui::Appearance::light ? "-light" : "-dark");
      const QImage shot = renderForTest(view, in(appearance), label);
      EXPECT_EQ(shot.width() / shot.devicePixelRatio(), 780);
    }
  }
};

TEST_F(HistoryReviewTest, List) {
  launch();
  std::string longText =
      "Сегодня обсудили релиз: собираем ветку к пятнице, тесты гоняем ночью, а документацию обновляем после "
      "ревью. Если что-то пойдёт не так, откатываемся на прошлую сборку и пишем в общий чат. Ещё нужно "
      "проверить миграции базы и предупредить поддержку.";
  // The three rows differ on purpose: a short text with an app, a long one that has to wrap, and
  // one without an app. Their durations read as 3, 22 and 4 seconds after rounding.
  vm->history.set({row("Привет! Созвонимся завтра в десять?", "Telegram", 2, 3.2), row(longText, "Mousepad", 47, 21.6),
                   row("git commit -m \"fix: race in the download queue\"", std::nullopt, 180, 4.4)});
  shoot("list");
}

TEST_F(HistoryReviewTest, Empty) {
  launch();
  shoot("empty");
}

TEST_F(HistoryReviewTest, RetentionOff) {
  launch();
  editSettings([](app::AppSettings& s) { s.historyRetention = HistoryRetention::off; });
  shoot("off");
}

TEST_F(HistoryReviewTest, NoResults) {
  launch();
  vm->history.set({row("say hello")});
  // shoot() cannot serve here, because the query lives in the page's search field and shoot()
  // makes a view of its own. The cast is unchecked and relies on the history tab holding a
  // HistorySettingsView.
  SettingsView view(*bridge, environment(), SettingsTab::history, selection);
  auto* page = static_cast<HistorySettingsView*>(view.page());
  page->searchEdit()->setText("кофе");
  for (ui::Appearance appearance : {ui::Appearance::light, ui::Appearance::dark}) {
    renderForTest(view, in(appearance), appearance == ui::Appearance::light ? "light" : "dark");
  }
  EXPECT_EQ(page->emptyTitle()->text(), "Ничего не найдено");
}

}  // namespace
}  // namespace tovik::settings
