// One dictation through the real backend: the key's press passes the gates, the controller
// records, recognises, cleans and pastes, and the delivered dictation reaches the statistics,
// the last result and the history as the settings say.
#include "tests/app/backend/RealBackendFixture.h"

#include <gmock/gmock.h>

#include "core/insights/InsightsService.h"

namespace tovik::app::testing {
namespace {

class RealBackendRoad : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    world.applicationNames = {{"Editor", "Text Editor"}};
  }

  // Holds the key for a second and waits for the delivery.
  void dictate() {
    world.hold(1);
    ASSERT_TRUE(world.runUntil([&] { return world.backend->lastResult().has_value(); })) << ::testing::PrintToString(world.lines);
    ASSERT_TRUE(world.runUntil([&] { return world.state() == DictationState::Kind::idle; }));
  }
};

TEST_F(RealBackendRoad, APressPassesTheGatesAndTheCleanedTextLandsAndIsKept) {
  world.launch([](AppSettings& settings) { settings.historyRetention = HistoryRetention::sevenDays; });
  ASSERT_EQ(world.model->asrReadiness.get(), ASRReadiness::ready());
  const std::int64_t revision = world.insights.revision();

  world.key(true);
  EXPECT_EQ(world.state(), DictationState::Kind::recording);
  EXPECT_EQ(world.model->dictationState.get(), DictationState::recording(false));
  EXPECT_EQ(world.backend->targetApp(), world.front);
  EXPECT_EQ(world.recorder->prepares, 1) << "the recorder is prepared once, before the first take";
  world.clock.advance(1);
  world.key(false);
  ASSERT_TRUE(world.runUntil([&] { return world.backend->lastResult().has_value(); }));

  EXPECT_EQ(world.pasted, std::vector<std::string>{"Привет мир."});
  const auto& transcribed = world.transcribers.back()->calls;
  ASSERT_EQ(transcribed.size(), 1u);
  EXPECT_EQ(transcribed[0].context.targetAppBundleID, "Editor");
  EXPECT_EQ(transcribed[0].context.languages, world.model->settings.get().languages);

  ASSERT_EQ(world.insights.store().days().size(), 1u);
  EXPECT_EQ(world.insights.store().days()[0].dictations, 1);
  EXPECT_EQ(world.insights.store().days()[0].hold, 1);
  EXPECT_EQ(world.insights.revision(), revision + 1);
  EXPECT_EQ(world.backend->lastResult()->text, "Привет мир.");

  const auto& records = world.backend->historyStore().records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].rawText, "привет мир");
  EXPECT_EQ(records[0].cleanedText, "Привет мир.");
  EXPECT_TRUE(records[0].inserted);
  EXPECT_EQ(world.backend->lastResult()->id, records[0].id);
  ASSERT_EQ(world.model->history.get().size(), 1u);
  EXPECT_EQ(world.model->history.get()[0].appName, "Text Editor");
  EXPECT_EQ(world.model->history.get()[0].rawText, "привет мир");

  ASSERT_TRUE(world.runUntil([&] { return world.state() == DictationState::Kind::idle; }));
  EXPECT_EQ(world.model->dictationState.get(), DictationState::idle());
  EXPECT_EQ(world.model->audioLevel.get(), 0);
}

TEST_F(RealBackendRoad, WithTheHistoryOffADictationIsCountedAndKeptAsTheLastResultButNotStored) {
  world.launch([](AppSettings& settings) { settings.historyRetention = HistoryRetention::off; });
  std::vector<std::string> historyChanges;
  const Subscription watch =
      world.model->history.subscribe([&](const std::vector<HistoryRow>&) { historyChanges.push_back("history"); });

  dictate();
  EXPECT_EQ(world.insights.store().days().at(0).dictations, 1);
  EXPECT_EQ(world.backend->lastResult()->text, "Привет мир.");
  EXPECT_TRUE(world.backend->historyStore().records().empty());
  EXPECT_FALSE(std::filesystem::exists(world.backend->historyStore().fileURL()));
  EXPECT_TRUE(historyChanges.empty()) << "the rows are not touched";
}

TEST_F(RealBackendRoad, UsageStatisticsAreRecordedOnlyWhileTheUserSharesThem) {
  world.launch();
  const std::int64_t revision = world.telemetry.revision();
  dictate();
  EXPECT_FALSE(world.telemetry.store().state().today) << "nothing recorded while off";
  EXPECT_EQ(world.telemetry.revision(), revision);

  world.model->settings.edit([](AppSettings& settings) { settings.shareUsageStatistics = true; });
  ASSERT_TRUE(world.telemetry.isEnabled());
  const std::int64_t switchedOn = world.telemetry.revision();
  dictate();
  ASSERT_TRUE(world.telemetry.store().state().today);
  EXPECT_EQ(world.telemetry.store().state().today->dictations, 1);
  EXPECT_EQ(world.telemetry.store().state().today->words, 2);
  EXPECT_EQ(world.telemetry.revision(), switchedOn + 1);
  EXPECT_EQ(world.insights.store().days().at(0).dictations, 2) << "the user's own statistics count both";
}

TEST_F(RealBackendRoad, ADoubleTapLocksTheTakeHandsFreeAndTheDayCountsIt) {
  world.launch();
  world.key(true);
  world.clock.advance(0.1);
  world.key(false);
  world.clock.advance(0.1);
  world.key(true);
  EXPECT_EQ(world.model->dictationState.get(), DictationState::recording(true));
  world.key(false);
  world.clock.advance(2);
  EXPECT_EQ(world.state(), DictationState::Kind::recording) << "hands-free: the release does not stop it";
  world.key(true);
  world.key(false);
  ASSERT_TRUE(world.runUntil([&] { return world.backend->lastResult().has_value(); }));
  EXPECT_EQ(world.insights.store().days().at(0).handsFree, 1);
}

// The focus moved to a password field while the take was being recognised, in the same
// application or in another one brought to the front: nothing is sent there, the user's
// clipboard (every format) is left as it was, since the next Ctrl+V would paste into that
// field, and the notice is the inserter's own reason.
TEST(RealBackendPasswordField, APasswordFieldReachedDuringTheTakeGetsNothingAndTheClipboardStays) {
  const struct {
    const char* name;
    std::optional<FrontmostApp> inFront;  // at delivery; none: the target still is
  } cases[] = {
      {"the same application", std::nullopt},
      {"another application", FrontmostApp{"Browser", "firefox-esr", 5151}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld world;
    world.installModel(ModelCatalog::defaultModelID);
    world.front = FrontmostApp{"Editor", "editor", kEditorPid};
    world.launch();
    const std::vector<Pasteboard::Item> mine{
        Pasteboard::Item{{{"text/html", "<p>мой <b>буфер</b></p>"}, {"text/plain", "мой буфер"}}}};
    world.board.userWrites(mine);
    world.key(true);
    world.clock.advance(1);
    world.target.now = InsertionTarget::passwordField();
    if (test.inFront) world.front = test.inFront;
    world.key(false);
    ASSERT_TRUE(world.runUntil([&] { return world.state() == DictationState::Kind::error; }));
    EXPECT_TRUE(world.pasted.empty());
    EXPECT_TRUE(world.board.writes.empty()) << "the clipboard is never written";
    EXPECT_EQ(world.board.items, mine);
    EXPECT_TRUE(world.selection.writes.empty());
    EXPECT_EQ(world.model->dictationState.get().message(), "Текст не вставляется в поле пароля.");
    EXPECT_TRUE(world.loggedWith("end: failed(InsertError.passwordField)")) << ::testing::PrintToString(world.lines);
  }
}

// A quit between the paste and its restore: the user's own contents are back on the clipboard
// before the program ends (a clipboard manager keeps what the program held last).
TEST_F(RealBackendRoad, AQuitBeforeTheRestorePutsTheUsersClipboardBack) {
  world.launch();
  const Pasteboard::Item mine{{{"text/html", "<p>мой <b>буфер</b></p>"}, {"text/plain", "мой буфер"}}};
  world.board.userWrites({mine});
  world.key(true);
  world.clock.advance(1);
  world.key(false);
  ASSERT_TRUE(world.runUntil([&] { return world.backend->lastResult().has_value(); }));
  ASSERT_EQ(world.pasted, std::vector<std::string>{"Привет мир."});
  ASSERT_FALSE(world.backend->inserter().pendingRestore().isDone()) << "the restore still waits";
  world.backend->willTerminate();
  ASSERT_FALSE(world.board.items.empty());
  std::vector<std::pair<std::string, std::string>> formats;
  for (const auto& [type, bytes] : world.board.items[0].entries) formats.emplace_back(type, bytes.str());
  EXPECT_THAT(formats, ::testing::IsSupersetOf({std::pair<std::string, std::string>{"text/html", "<p>мой <b>буфер</b></p>"},
                                                 {"text/plain", "мой буфер"}}));
}

// An insertion that failed leaves the text where the target's own paste finds it, and the
// notice names that paste: a terminal's Ctrl+Shift+V, xterm's Shift+Insert (the primary
// selection, also when the text never got there: the selection's owner did not answer, so
// the text was typed, and typing failed).
TEST(RealBackendFallback, AFailedInsertionIsLeftForTheTargetsOwnPaste) {
  struct Case {
    const char* name;
    InsertionTarget target;
    bool typed;  // else a paste that the target did not take
    const char* notice;
    bool inSelection;
  };
  const auto xterm = InsertionTarget::terminal(PasteShortcut::shiftInsert);
  const Case cases[] = {
      {"a field", InsertionTarget::field(), false, "Не вставлено — нажмите Ctrl+V", false},
      {"a terminal", InsertionTarget::terminal(PasteShortcut::controlShiftV), false,
       "Не вставлено — нажмите Ctrl+Shift+V", false},
      {"xterm", xterm, false, "Не вставлено — нажмите Shift+Insert", true},
      {"xterm, typed", xterm, true, "Не вставлено — нажмите Shift+Insert", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld world;
    world.launchOverTheEditor();
    world.target.now = test.target;
    world.targetTakesPaste = false;
    world.selection.stallOnData = test.typed;
    world.selection.userWrites({tovik::testing::textItem("выделено")});
    world.typingFails = test.typed;
    world.hold(1);
    ASSERT_TRUE(world.runUntil([&] { return world.state() == DictationState::Kind::error; }));
    EXPECT_EQ(world.model->dictationState.get().message(), test.notice);
    ASSERT_FALSE(world.board.items.empty());
    EXPECT_EQ(world.board.items[0].entries.at(0).second.str(), "Привет мир.");
    if (test.inSelection) {
      ASSERT_FALSE(world.selection.items.empty());
      EXPECT_EQ(world.selection.items[0].entries.at(0).second.str(), "Привет мир.") << "where Shift+Insert pastes from";
    }
  }
}

// Typing that stopped part-way says why (the target stopped answering, or typing could not go
// on though it answered) and names the target's paste; the clipboard (for xterm the primary
// selection too) holds only what was never typed, so that the paste completes the text without
// repeating its start; pasting the last dictation again gives the whole text.
TEST(RealBackendFallback, TypingStoppedPartWayLeavesTheRestForTheTargetsPasteAndSaysWhy) {
  struct Case {
    const char* name;
    InsertionTarget target;
    FakePoster::Stop stop;
    const char* notice;
    const char* ended;
  };
  const auto terminal = InsertionTarget::terminal(PasteShortcut::controlShiftV);
  const auto xterm = InsertionTarget::terminal(PasteShortcut::shiftInsert);
  const Case cases[] = {
      {"a field that stopped answering", InsertionTarget::field(), &KeyEventPostingError::targetNotResponding,
       "Окно не отвечает — остаток: Ctrl+V", "targetNotResponding"},
      {"a terminal that stopped answering", terminal, &KeyEventPostingError::targetNotResponding,
       "Окно не отвечает — остаток: Ctrl+Shift+V", "targetNotResponding"},
      {"a field, typing unable to go on", InsertionTarget::field(), &KeyEventPostingError::typingCannotContinue,
       "Набор прерван — остаток: Ctrl+V", "typingCannotContinue"},
      {"a terminal, typing unable to go on", terminal, &KeyEventPostingError::typingCannotContinue,
       "Набор прерван — остаток: Ctrl+Shift+V", "typingCannotContinue"},
      {"xterm, typing unable to go on", xterm, &KeyEventPostingError::typingCannotContinue,
       "Набор прерван — остаток: Shift+Insert", "typingCannotContinue"},
      {"xterm that stopped answering", xterm, &KeyEventPostingError::targetNotResponding,
       "Окно не отвечает — остаток: Shift+Insert", "targetNotResponding"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld world;
    world.launchOverTheEditor();
    world.target.now = test.target;
    const bool inSelection = test.target.paste == PasteShortcut::shiftInsert;
    // The user's contents where the target pastes from cannot be saved: the text is typed.
    FakePasteboard& source = inSelection ? world.selection : world.board;
    source.userWrites({tovik::testing::textItem("мой буфер")});
    source.stallOnData = true;
    world.typingStopsAt = std::string("Привет ").size();
    world.typingStop = test.stop;
    world.hold(1);
    ASSERT_TRUE(world.runUntil([&] { return world.state() == DictationState::Kind::error; }));
    EXPECT_EQ(world.model->dictationState.get().message(), test.notice);
    EXPECT_EQ(world.pasted, std::vector<std::string>{"Привет "});
    ASSERT_FALSE(world.board.items.empty());
    EXPECT_EQ(world.board.items[0].entries.at(0).second.str(), "мир.");
    if (inSelection) {
      ASSERT_FALSE(world.selection.items.empty());
      EXPECT_EQ(world.selection.items[0].entries.at(0).second.str(), "мир.") << "where Shift+Insert pastes from";
    }
    EXPECT_TRUE(world.loggedWith(std::string("end: clipboard(insertFailed.KeyEventPostingError.") + test.ended + ")"));

    world.typingStopsAt.reset();
    ASSERT_TRUE(world.runUntil([&] { return world.state() == DictationState::Kind::idle; }));
    world.backend->pasteLastDictation(false);
    ASSERT_TRUE(world.runUntil([&] { return world.pasted.size() == 2; }));
    EXPECT_EQ(world.pasted.back(), "Привет мир.");
  }
}

}  // namespace
}  // namespace tovik::app::testing
