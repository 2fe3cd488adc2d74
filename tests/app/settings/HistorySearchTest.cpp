// The history page's search and its rows' metadata texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "app/model/Localization.h"
#include "app/settings/HistoryCopyMark.h"
#include "app/settings/HistoryPageState.h"
#include "app/settings/HistoryRowText.h"
#include "app/settings/HistorySearch.h"
#include "core/async/VirtualClock.h"

namespace tovik::settings {
namespace {

// Checks the logic beneath the history page without building a widget: search, row metadata,
// paging, the choice of empty card and the timed copy mark. The search is handed the rows and
// answers a query with ascending indices into them, so it must be given the rows again after they
// change. Rows made here share one fixed date, which lets the metadata tests choose "now" relative
// to it. The copy mark runs on a manual executor and a virtual clock, so nothing happens until the
// test advances the clock and runs the executor. Tests that compare Russian texts set the language
// first.
app::HistoryRow row(std::string text, std::optional<std::string> appName = std::nullopt) {
  app::HistoryRow result;
  result.id = Uuid::random();
  result.date = Date{} + std::chrono::hours(24 * 365 * 50);
  result.text = std::move(text);
  result.appName = std::move(appName);
  result.duration = 2;
  return result;
}

TEST(HistorySearch, MatchesTextCaseInsensitivelyWithDiacriticsKept) {
  const std::vector<app::HistoryRow> history = {
      row("say hello", "Firefox"), row("café au lait"), row("ёлка в лесу"), row("two  spaces here"), row("Hello\nworld")};
  HistorySearch search;
  search.setHistory(history);
  struct Case {
    QString query;
    std::vector<std::size_t> expected;
  };
  // The expected numbers are positions in the history above, so "Hello" gives 0 and 4, the latter
  // being the text with a line break. Case is folded but accents are not: "cafe" misses "café",
  // and "елка" misses "ёлка".
  const Case cases[] = {
      {QString(), {0, 1, 2, 3, 4}},
      {QStringLiteral(" \t\u00a0\u3000"), {0, 1, 2, 3, 4}},  // blanks alone: every row
      {QStringLiteral("  Hello "), {0, 4}},
      {QStringLiteral("HELLO"), {0, 4}},
      {QStringLiteral("cafe"), {}},
      {QStringLiteral("CAFÉ"), {1}},
      {QStringLiteral("CAFE\u0301"), {1}},  // decomposed query still finds the composed text
      {QStringLiteral("елка"), {}},
      {QStringLiteral("ЁЛКА"), {2}},
      {QStringLiteral("two spaces"), {}},  // inner blanks count
      {QStringLiteral("two  spaces"), {3}},
      {QStringLiteral("Firefox"), {}},  // the application name is never searched
      {QStringLiteral("2020"), {}},
      {QStringLiteral("\nworld"), {4}},  // line breaks are not trimmed
      {QStringLiteral("\n"), {4}},
  };
  for (const Case& c : cases) EXPECT_EQ(search.matches(c.query), c.expected) << c.query.toStdString();
}

TEST(HistorySearch, TrimsOnlyTabsAndSpaceSeparators) {
  // The tab, the en space and the no-break space go from the ends, while the blank between the
  // letters stays.
  EXPECT_EQ(HistorySearch::trimmedQuery(QStringLiteral("\t\u2002a b\u00a0 ")), QStringLiteral("a b"));
  // A line feed and the line separator U+2028 are no blanks for this purpose and stay, which is
  // what lets a query of a lone line break find a text of two lines.
  EXPECT_EQ(HistorySearch::trimmedQuery(QStringLiteral("\na\u2028")), QStringLiteral("\na\u2028"));
  // QString compares null and empty strings as equal, so this asks for no characters and does not
  // tell the two apart.
  EXPECT_EQ(HistorySearch::trimmedQuery(QStringLiteral("   ")), QString());
}

TEST(HistorySearch, FollowsAChangedHistoryAndAnEmptyOne) {
  HistorySearch search;
  search.setHistory({});
  EXPECT_TRUE(search.matches(QStringLiteral("  ")).empty());
  std::vector<app::HistoryRow> history = {row("alpha"), row("beta")};
  search.setHistory(history);
  EXPECT_EQ(search.matches(QStringLiteral("BETA")), (std::vector<std::size_t>{1}));
  // The row keeps its id and only its text changes. Whatever the search prepares from the rows
  // must therefore not be reused by id alone when setHistory() is called again.
  history[0].text = "beta too";
  search.setHistory(history);
  EXPECT_EQ(search.matches(QStringLiteral("BETA")), (std::vector<std::size_t>{0, 1}));
}

TEST(HistoryRowText, RoundsHalvesAwayAndRefusesWhatHasNoWholeNumber) {
  app::Localization::setLanguage(app::UiLanguage::ru);
  struct Case {
    double seconds;
    QString expected;
  };
  // Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. The two long values mark the edge
  // of a signed 64-bit integer: 2^63 no longer fits and shows a dash, while 2^63 - 1024, the next
  // double below it, is still written out. Converting a double that does not fit would be
  // undefined behaviour in C++, so the range has to be checked before the conversion.
  const Case cases[] = {
      {2.5, QStringLiteral("3 с")},
      {0.4, QStringLiteral("0 с")},
      {0.5, QStringLiteral("1 с")},
      {-2.5, QStringLiteral("-3 с")},
      {std::nan(""), QStringLiteral("—")},
      {std::numeric_limits<double>::infinity(), QStringLiteral("—")},
      {-std::numeric_limits<double>::infinity(), QStringLiteral("—")},
      {1e300, QStringLiteral("—")},
      {9223372036854775808.0, QStringLiteral("—")},
      {9223372036854774784.0, QStringLiteral("9223372036854774784 с")},
  };
  for (const Case& c : cases) EXPECT_EQ(HistoryRowText::duration(c.seconds), c.expected) << c.seconds;
}

TEST(HistoryRowText, MetadataHasThreePiecesWithoutAnAppAndFiveWithAndNoFuture) {
  app::Localization::setLanguage(app::UiLanguage::ru);
  app::HistoryRow plain = row("text");
  // Taking the row's own date as the present makes its age zero, the baseline for the comparisons
  // below.
  const Date now = plain.date;
  const QStringList three = HistoryRowText::metadata(plain, now, "ru");
  ASSERT_EQ(three.size(), 3);
  EXPECT_EQ(three[1], QStringLiteral("·"));
  EXPECT_EQ(three[2], QStringLiteral("2 с"));

  const QStringList five = HistoryRowText::metadata(row("text", "Kate"), now, "ru");
  ASSERT_EQ(five.size(), 5);
  EXPECT_EQ(five[2], QStringLiteral("Kate"));

  // A date 30 s ahead, as after a clock set back, must read the same as an age of zero. The row
  // five minutes old then shows that the text does depend on the age.
  app::HistoryRow future = plain;
  future.date = now + std::chrono::seconds(30);
  EXPECT_EQ(HistoryRowText::metadata(future, now, "ru")[0], three[0]);
  app::HistoryRow older = plain;
  older.date = now - std::chrono::minutes(5);
  EXPECT_NE(HistoryRowText::metadata(older, now, "ru")[0], three[0]);
}

// The limit is kept apart from the number of rows: shown() is the smaller of the two, so 41 rows
// give 40 at first and 41 once more were asked for. Editing the query puts the limit back to 40.
TEST(HistoryPaging, ShowsAPageMoreOnRequestAndComesBackAtEveryEdit) {
  HistoryPaging paging;
  EXPECT_EQ(paging.shown(41), 40u);
  EXPECT_TRUE(paging.showsMore(41));
  EXPECT_FALSE(paging.showsMore(40));
  paging.showMore();
  EXPECT_EQ(paging.shown(41), 41u);
  EXPECT_FALSE(paging.showsMore(41));
  paging.queryEdited();
  EXPECT_EQ(paging.shown(41), 40u);
  // A deletion while 40 of 41 show: the limit stays, so the 41st comes in and the button goes.
  EXPECT_EQ(paging.shown(40), 40u);
  EXPECT_FALSE(paging.showsMore(40));
}

TEST(HistoryEmptyState, TheFirstMatchingChoiceWins) {
  app::Localization::setLanguage(app::UiLanguage::ru);
  // Both conditions hold here, a field with text and retention off, and the search comes first.
  // Next comes retention off, and the plain empty history is what remains; only that last one
  // carries a hint.
  const HistoryEmptyState blanks = HistoryEmptyState::choose(QStringLiteral("  "), HistoryRetention::off, "hint");
  EXPECT_EQ(blanks.icon, ui::TovikIconName::search);
  EXPECT_EQ(blanks.title, QStringLiteral("Ничего не найдено"));
  EXPECT_FALSE(blanks.hint);

  const HistoryEmptyState empty =
      HistoryEmptyState::choose(QString(), HistoryRetention::sevenDays, "Нажмите и держите Right Ctrl");
  EXPECT_EQ(empty.icon, ui::TovikIconName::history);
  EXPECT_EQ(empty.title, QStringLiteral("История пуста"));
  EXPECT_EQ(empty.hint, QStringLiteral("Нажмите и держите Right Ctrl — диктовка появится здесь."));

  const HistoryEmptyState off = HistoryEmptyState::choose(QString(), HistoryRetention::off, "hint");
  EXPECT_EQ(off.title, QStringLiteral("История не сохраняется"));
  EXPECT_FALSE(off.hint);

  EXPECT_EQ(historyRetentionDetail(HistoryRetention::off),
            QStringLiteral("Текст не сохраняется после вставки. Уже сохранённая история удалена."));
  EXPECT_EQ(historyRetentionDetail(HistoryRetention::oneDay), QStringLiteral("Записи старше этого срока удаляются сами."));
}

// On the clock the presses fall at 0 and 0.5 s. The mark is still on at 1.19 s and off at 1.21 s,
// so the second press does not extend it. It is not reported either: the changes are one true and
// one false. The second wait would end at 1.7 s, which the last advance passes.
TEST(HistoryCopyMark, TwoPressesWithinTheIntervalEndTheMarkAfterTheFirst) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  std::vector<bool> changes;
  HistoryCopyMark mark(executor, clock, [&](bool on) { changes.push_back(on); });
  mark.press();
  // The executor is run after a press before the clock moves, so that the wait is already counting
  // from the moment of the press.
  executor.runUntilIdle();
  clock.advance(0.5);
  mark.press();
  executor.runUntilIdle();
  EXPECT_TRUE(mark.isOn());
  clock.advance(0.69);
  executor.runUntilIdle();
  EXPECT_TRUE(mark.isOn());
  clock.advance(0.02);
  executor.runUntilIdle();
  EXPECT_FALSE(mark.isOn()) << "off 1.2 s after the first press";
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  clock.advance(1);
  executor.runUntilIdle();
  EXPECT_EQ(changes, (std::vector<bool>{true, false})) << "the second wait ends changing nothing";
}

TEST(HistoryCopyMark, AWaitEndsWithItsRow) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  int changes = 0;
  {
    HistoryCopyMark mark(executor, clock, [&](bool) { ++changes; });
    mark.press();
    executor.runUntilIdle();
  }
  // Well past the 1.2 s of the mark. The one change counted is the switch to on; destroying the
  // mark must cancel its timer, or the callback would run for a row that is gone.
  clock.advance(2);
  executor.runUntilIdle();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(clock.pendingTimers(), 0u);
}

}  // namespace
}  // namespace tovik::settings
