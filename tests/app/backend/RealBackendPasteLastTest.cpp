// Pasting the last dictation again through the real backend in virtual time: what is offered
// (the kept take, the last text while the history allows it, the newest history row after a
// restart), when the request is ignored, the wait for the shortcut's modifiers, and the focus
// handed back after the menu.
#include <chrono>

#include "tests/app/backend/RealBackendFixture.h"

namespace tovik::app::testing {
namespace {

using Kind = DictationState::Kind;

const std::string kNothing = "Нечего вставлять";

// A backend with the default model, the editor in front and one held dictation delivered there.
void deliverIntoTheEditor(BackendWorld& w) {
  // An ASSERT returns from this helper alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE. They
  // rely on what it leaves: one paste counted, the engine idle, and the editor remembered as the
  // last application.
  w.installModel(ModelCatalog::defaultModelID);
  w.front = FrontmostApp{"Editor", "editor", kEditorPid};
  w.launch();
  w.hold(1);
  ASSERT_TRUE(w.runUntil([&] { return w.pasted.size() == 1 && w.state() == Kind::idle; }));
}

// Runs in steps of 10 ms, for at most 3 s from `start`, until the paste goes out: the seconds
// it took, or -1. `onStep` sees the seconds so far before each step.
double secondsUntilReinserting(BackendWorld& w, double start, const std::function<void(double)>& onStep = {}) {
  // The log is checked before time moves, so a paste with nothing to wait for gives 0. What onStep
  // changes can show 10 ms later at the earliest, at the next check. Older log lines must be taken
  // before the request, or an earlier reinserting line would count.
  while (w.clock.continuous() - start < 3) {
    w.executor.runUntilIdle();
    if (w.loggedWith("Paste last: reinserting")) return w.clock.continuous() - start;
    if (onStep) onStep(w.clock.continuous() - start);
    w.clock.advance(0.01);
  }
  return -1;
}

class RealBackendPasteLast : public BackendTest {
 protected:
  void launch(const std::function<void(AppSettings&)>& edit = {}) {
    world.launch(edit);
    world.takeLines();
  }

  // One held dictation, delivered.
  void dictate(const std::string& said = "привет мир") {
    // Scripted on the newest recogniser before the key goes down, so the take that follows gets
    // this text. The paste count is compared with its value beforehand, which lets a test dictate
    // more than once.
    world.transcribers.back()->script.then(Step<Transcription>::value({said, "ru", 0, {}}));
    const std::size_t before = world.pasted.size();
    world.hold(1);
    ASSERT_TRUE(world.runUntil([&] { return world.pasted.size() > before && world.state() == Kind::idle; }));
  }

  // Needs a last result to exist. Tests subtract it from the age they want: advancing by 120 -
  // sinceDelivery() lands 120 s after the delivery, however long the engine took to become idle.
  double sinceDelivery() {
    return std::chrono::duration<double>(world.clock.wallNow() - world.backend->lastResult()->date).count();
  }

  // Asks to paste again and runs until the request has been answered (a line or a notice).
  void pasteAgain(bool fromMenu = false) {
    // Earlier lines go first, or answered() would be met by the line of a previous request. The
    // wait is limited to 3 s, and a request without an answer then gives an empty answer().
    world.takeLines();
    world.backend->pasteLastDictation(fromMenu);
    world.runUntil([&] { return answered(); }, 3);
  }
  bool answered() {
    return world.loggedWith("Paste last: ") || world.model->dictationState.get().kind() == Kind::error;
  }
  // The request's line, or the notice it showed.
  std::string answer() {
    // A log line wins over a notice. The level is cut off, so "I Paste last: reinserting" becomes
    // "Paste last: reinserting".
    for (const std::string& line : world.lines) {
      if (line.rfind("I Paste last: ", 0) == 0) return line.substr(2);
    }
    const DictationState& shown = world.model->dictationState.get();
    return shown.kind() == Kind::error ? shown.message() : "";
  }
  // Lets the engine finish what the request started.
  void settle() { world.runUntil([&] { return world.state() == Kind::idle; }); }
};

TEST_F(RealBackendPasteLast, WithTheHistoryOffTheLastTextLasts120SecondsAndIsThenForgotten) {
  launch([](AppSettings& settings) { settings.historyRetention = HistoryRetention::off; });
  dictate();
  // The limit is inclusive: at 120 s the text is still pasted, at 121 s it is not.
  world.clock.advance(120 - sinceDelivery());
  pasteAgain();
  EXPECT_EQ(answer(), "Paste last: reinserting");
  settle();
  EXPECT_EQ(world.pasted, (std::vector<std::string>{"Привет мир.", "Привет мир."}));

  world.clock.advance(121 - sinceDelivery());
  pasteAgain();
  EXPECT_EQ(answer(), kNothing);
  EXPECT_FALSE(world.backend->lastResult()) << "forgotten";
  EXPECT_EQ(world.pasted.size(), 2u);
}

// Nobody asks: the maintenance pass forgets it all the same (with the history kept, the next
// test shows it outliving an hour of passes).
TEST_F(RealBackendPasteLast, TheMaintenancePassForgetsAnExpiredLastTextWithTheHistoryOff) {
  launch([](AppSettings& settings) { settings.historyRetention = HistoryRetention::off; });
  dictate();
  world.clock.advance(119 - sinceDelivery());
  ASSERT_TRUE(world.backend->lastResult()) << "passes within the lifetime keep it";
  // The age becomes 181 s, which leaves 61 s beyond the limit for a pass to come round. No request
  // is made, so it cannot be a request that forgets the text.
  world.clock.advance(62);
  EXPECT_FALSE(world.backend->lastResult()) << "the first pass after 120 s forgets it";
}

TEST_F(RealBackendPasteLast, WithTheHistoryKeptTheLastTextLastsUntilTheHistoryIsCleared) {
  launch([](AppSettings& settings) { settings.historyRetention = HistoryRetention::sevenDays; });
  dictate();
  world.clock.advance(3600);
  pasteAgain();
  EXPECT_EQ(answer(), "Paste last: reinserting");
  settle();
  EXPECT_EQ(world.pasted.back(), "Привет мир.");

  // Clearing the history also forgets the last text held in memory, so neither source has anything
  // left to paste.
  world.model->clearHistory();
  pasteAgain();
  EXPECT_EQ(answer(), kNothing);
}

TEST_F(RealBackendPasteLast, AfterARestartTheNewestHistoryRowIsPastedAgain) {
  launch([](AppSettings& settings) { settings.historyRetention = HistoryRetention::sevenDays; });
  // Two dictations, so that pasting the oldest row would show. The restart drops the last result,
  // which leaves the history as the source.
  dictate("первый текст");
  dictate("второй текст");
  world.launch();  // the program started again on the same folders
  ASSERT_FALSE(world.backend->lastResult());
  pasteAgain();
  EXPECT_EQ(answer(), "Paste last: reinserting");
  settle();
  EXPECT_EQ(world.pasted.back(), "Второй текст.");
}

TEST_F(RealBackendPasteLast, AKeptTakeIsRecoveredBeforeTheLastTextUnlessTheModelCannotRecogniseIt) {
  struct Case {
    const char* name;
    std::optional<ASRReadiness> readiness;  // set before the request
    std::string answer;
    std::string pasted;
    bool takeKept;
  };
  // In the second case two things happen: the notice says why the take cannot be recognised, and
  // the last text is pasted in its place while the take is kept.
  const Case cases[] = {
      {"the model is ready", std::nullopt, "Paste last: recovering", "Отменённый текст.", false},
      {"the model is not installed", ASRReadiness::notInstalled(), *ASRReadiness::notInstalled().blockingMessage(),
       "Привет мир.", true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld w;
    ASSERT_NO_FATAL_FAILURE(deliverIntoTheEditor(w));
    // The cancel comes before recognition, so this scripted step stays queued for the recovery. In
    // the blocked case it is not used, and the text of the first delivery is pasted again.
    w.transcribers.back()->script.then(Step<Transcription>::value({"отменённый текст", "ru", 0, {}}));
    w.key(true);
    w.clock.advance(1);
    w.backend->cancelDictation();
    w.key(false);
    ASSERT_TRUE(w.controller().hasRecoverableAudio());
    if (test.readiness) w.model->asrReadiness.set(*test.readiness);
    w.takeLines();

    w.backend->pasteLastDictation(false);
    ASSERT_TRUE(w.runUntil(
        [&] { return w.loggedWith("Paste last") || w.model->dictationState.get().kind() == Kind::error; }, 3));
    if (test.takeKept) {
      EXPECT_EQ(w.model->dictationState.get(), DictationState::error(test.answer));
      EXPECT_FALSE(w.loggedWith("Paste last"));
    } else {
      EXPECT_TRUE(w.logged("I " + test.answer)) << ::testing::PrintToString(w.lines);
    }
    w.runUntil([&] { return w.state() == Kind::idle && w.pasted.size() == 2; }, 3);
    EXPECT_EQ(w.pasted.back(), test.pasted);
    EXPECT_EQ(w.controller().hasRecoverableAudio(), test.takeKept);
  }
}

TEST_F(RealBackendPasteLast, WhileADictationRecordsOrIsProcessedTheRequestDoesNothing) {
  struct Case {
    const char* name;
    std::function<void(BackendWorld&)> reach;
    bool holdTheTextWorker = false;  // else the cleaning can end within the drain that starts it
  };
  const Case cases[] = {
      {"recording", [](BackendWorld& w) { w.key(true); }},
      {"transcribing",
       [](BackendWorld& w) {
         // Recognition takes 5 s, longer than the 2 s the test runs on after the request, so the
         // state holds meanwhile.
         w.transcribers.back()->script.then(Step<Transcription>::value({"привет", "ru", 0, {}}, 5));
         w.hold(1);
       }},
      {"cleaning",
       [](BackendWorld& w) {
         w.hold(1);
         ASSERT_TRUE(w.executor.runUntil([&] { return w.state() == Kind::cleaning; }));
       },
       true},
      {"inserting",
       [](BackendWorld& w) {
         // Without cleanup the text goes on to insertion, and a target that does not take the
         // paste keeps the dictation there.
         w.model->settings.edit([](AppSettings& settings) { settings.cleanupEnabled = false; });
         w.targetTakesPaste = false;
         w.hold(1);
         w.runUntil([&] { return w.state() == Kind::inserting; });
       }},
  };
  for (const Case& test : cases) {
    for (const bool fromMenu : {false, true}) {
      SCOPED_TRACE(std::string(test.name) + (fromMenu ? " (menu)" : " (shortcut)"));
      BackendWorld w;
      ASSERT_NO_FATAL_FAILURE(deliverIntoTheEditor(w));
      w.backend->closeMenuPanel = [&w] { w.desktopCalls.push_back("close panel"); };
      // Held before the dictation starts, so cleaning cannot finish ahead of the request. Letting
      // go at the end shows that the ignored request left the dictation able to finish.
      std::optional<TextWorkerHeld> workerHeld;
      if (test.holdTheTextWorker) workerHeld.emplace();
      test.reach(w);
      w.takeLines();
      std::vector<DictationState> shown;
      // Records states as they pass, since a notice could come and go within the 2 s below. Those
      // 2 s also outlast the longest wait for modifiers, 1.5 s, so a paste that was merely delayed
      // would show in the log.
      const Subscription watch =
          w.model->dictationState.subscribe([&](const DictationState& state) { shown.push_back(state); });

      w.backend->pasteLastDictation(fromMenu);
      w.clock.advance(2);
      EXPECT_FALSE(w.loggedWith("Paste last")) << ::testing::PrintToString(w.lines);
      EXPECT_TRUE(w.desktopCalls.empty());
      // The dictation may show notices of its own, so just the one for an empty request is ruled
      // out.
      for (const DictationState& state : shown) {
        EXPECT_NE(state, DictationState::error(kNothing));
      }
      if (test.holdTheTextWorker) {
        workerHeld.reset();
        EXPECT_TRUE(w.runUntil([&] { return w.state() == Kind::idle; })) << "the held dictation ends";
      }
    }
  }
}

TEST_F(RealBackendPasteLast, HeldModifiersDelayTheShortcutsPasteUntilTheyAreLetGoAtMostOneAndAHalfSeconds) {
  struct Case {
    const char* name;
    std::optional<double> releasedAt;
    // Also says whether modifiers are held: 0 means none, which tells the first case from the
    // third, as neither has a release time.
    double pastedBy;
  };
  const Case cases[] = {
      {"nothing held", std::nullopt, 0},
      {"released after 0.7 s", 0.7, 0.72},
      {"held on", std::nullopt, 1.5},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld w;
    ASSERT_NO_FATAL_FAILURE(deliverIntoTheEditor(w));
    const bool held = test.pastedBy > 0;
    if (held) {
      w.keyboard.modifiers.insert(KeyModifiers::control);
      w.keyboard.modifiers.insert(KeyModifiers::option);
    }
    w.takeLines();
    const double start = w.clock.continuous();
    w.backend->pasteLastDictation(false);
    // Keys released at 0.7 s are seen as up at a later look, hence the expected 0.72 s; held on,
    // they stop delaying the paste at 1.5 s. The margin of 0.025 s leaves room for the 10 ms
    // steps.
    const double answeredAt = secondsUntilReinserting(w, start, [&](double elapsed) {
      if (test.releasedAt && elapsed >= *test.releasedAt - 1e-9) w.keyboard.modifiers = {};
    });
    ASSERT_GE(answeredAt, 0) << ::testing::PrintToString(w.lines);
    EXPECT_NEAR(answeredAt, test.pastedBy, 0.025);
  }
}

TEST_F(RealBackendPasteLast, FromTheMenuThePanelClosesThenTheLastApplicationIsActivatedAndThePasteWaitsForTheFocus) {
  struct Case {
    const char* name;
    bool ownWindowInFront;
    bool targetRunning;
    std::vector<std::string> calls;
    double pastedAt;  // 50 checks of 20 ms while this program stays in front, then 150 ms
  };
  const Case cases[] = {
      {"the focus comes back", true, true, {"close panel", "activate 4242"}, 0.15},
      {"the last application has quit", true, false, {"close panel", "activate 4242"}, 1.15},
      {"this program is not in front", false, true, {"close panel"}, 0.15},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld w;
    ASSERT_NO_FATAL_FAILURE(deliverIntoTheEditor(w));
    ASSERT_EQ(w.backend->lastExternalApp()->processID, kEditorPid);
    w.backend->closeMenuPanel = [&w] { w.desktopCalls.push_back("close panel"); };
    if (test.ownWindowInFront) w.front = FrontmostApp{"Tovik", "tovik", kOwnPid};
    // With the editor no longer running, activating it changes nothing: this program stays in
    // front and the checks are used up, 50 × 0.02 + 0.15 = 1.15 s. The attempt to activate it is
    // still expected among the calls.
    if (!test.targetRunning) w.running.clear();
    w.takeLines();

    const double start = w.clock.continuous();
    w.backend->pasteLastDictation(true);
    const double answeredAt = secondsUntilReinserting(w, start);
    EXPECT_EQ(w.desktopCalls, test.calls);
    EXPECT_NEAR(answeredAt, test.pastedAt, 0.025) << ::testing::PrintToString(w.lines);
    // In the second case the front application is still this program, so the target is its own
    // window and not the editor.
    EXPECT_EQ(w.backend->targetApp(), w.front) << "the text goes where the focus is now";
    ASSERT_TRUE(w.runUntil([&] { return w.pasted.size() == 2; }));
  }
}

}  // namespace
}  // namespace tovik::app::testing
