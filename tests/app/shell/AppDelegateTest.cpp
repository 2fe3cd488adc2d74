/*
 * Checks the order in which the delegate starts the program and the steps it takes on each way
 * out: an ordinary quit, a timer, a lost display, an uninstall. A test describes a run, launch()
 * builds the delegate from it, and the seams, windows and log add their names to one list that is
 * compared in order. Backend events go to the harness's own record instead and are read
 * separately. Time is virtual, so a timer fires only when a test advances the clock or runs the
 * executor.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/backend/MockBackend.h"
#include "app/shell/AppDelegate.h"
#include "tests/app/model/ViewModelHarness.h"

namespace tovik::app {
namespace {

using testing::ViewModelHarness;
using ::testing::ElementsAre;

// The delegate over a recording backend and recorded seams and windows, on virtual time.
class AppDelegateTest : public ::testing::Test {
 protected:
  // The defaults describe an ordinary start with the first run behind it, and a test names only
  // what differs. Designated initialisers must follow the order of declaration, so moving a field
  // can break the calls to launch().
  struct Run {
    std::vector<std::string> arguments = {"tovik"};
    bool isQARun = false;
    double smokeTestSeconds = 0;
    bool uninstalling = false;
    bool snapshots = false;
    bool moved = false;
    bool onboardingDone = true;
    bool withMock = false;
    bool visibleWindows = false;
  };

  void launch(Run run) {
    // The delegate goes first because it was given a raw pointer to the mock. Tests that launch
    // twice would otherwise leave it pointing at a destroyed object.
    delegate.reset();
    mockModel.reset();
    mock.reset();
    scratch.reset();
    vm = harness.launch();
    vm->hasCompletedOnboarding.set(run.onboardingDone);
    // Forgets what setting the onboarding flag may have recorded.
    harness.take();
    if (run.withMock) {
      // Each marker line is cut at its last space before it is recorded, so the tests compare "HUD
      // hold begin" without the word that follows it. A line with no space would be kept whole.
      mock = std::make_shared<MockBackend>(MockBackend::Environment{
          .executor = harness.executor, .clock = harness.clock, .arguments = {"tovik"}, .qaBuild = true, .seed = 1,
          .log = [](TovikLog::Level, const std::string&) {},
          .markers = [this](const std::string& line) { calls.push_back(line.substr(0, line.rfind(' '))); }});
      // A second model over the mock, there for tests to look at; the delegate is still given
      // `vm`.
      mockModel = harness.launch(nullptr, mock);
    }
    if (run.isQARun) {
      // A real folder with a subfolder in it, so cleaning up has to remove a whole tree and not
      // just an empty folder.
      scratch = harness.temp / "TovikQA-1-abc";
      std::filesystem::create_directories(*scratch / "insights");
    }
    visible = run.visibleWindows;
    // Makes a function that records its own name. The name is captured by copy because the seams
    // are called long after launch() has returned.
    const auto record = [this](std::string name) { return [this, name] { calls.push_back(name); }; };
    // The two questions are recorded with a question mark and then answered from the run. `run` is
    // captured by copy for the same reason as the names above. Asking about an uninstall leaves no
    // trace in the list.
    DelegateSeams seams{
        .applyAppearance = [this](const std::string& appearance) { calls.push_back("appearance " + appearance); },
        .runSnapshotsIfRequested = [this, run] { calls.push_back("snapshots?"); return run.snapshots; },
        .makeHUD = record("hud"),
        .offerMove = [this, run] { calls.push_back("move?"); return run.moved; },
        .startUpdater = record("updater"),
        .startCrashMonitor = record("crashMonitor"),
        .endSession = record("endSession"),
        .uninstallInProgress = [run] { return run.uninstalling; },
        .uninstallCleanup = record("uninstallCleanup"),
        .removeReportFiles = record("removeReportFiles"),
        .quitEventLoop = record("quitEventLoop"),
    };
    delegate = std::make_unique<AppDelegate>(AppDelegate::Environment{
        .executor = harness.executor,
        .clock = harness.clock,
        .arguments = run.arguments,
        .qaBuild = true,
        .backend = run.withMock ? static_cast<TovikBackend&>(*mock) : *harness.backend,
        .model = *vm,
        .mock = mock.get(),
        .windows = {.showSettings =
                        [this](std::optional<std::string> tab) {
                          // An opening without a tab is recorded as "-".
                          calls.push_back("showSettings " + tab.value_or("-"));
                          // Showing a window makes hasVisibleWindows answer true from then on,
                          // which is what the second reopen() in the reopen test relies on.
                          visible = true;
                        },
                    .showOnboarding =
                        [this] {
                          calls.push_back("showOnboarding");
                          visible = true;
                        },
                    .hasVisibleWindows = [this] { return visible; }},
        .isQARun = run.isQARun,
        .smokeTestSeconds = run.smokeTestSeconds,
        .qaScratch = scratch,
        .removeQADefaults = record("removeDefaults"),
        .seams = seams,
        .log = [this](TovikLog::Level, const std::string& message) { calls.push_back("log " + message); }});
    // Discards events from building the delegate, so tests see only what they set off themselves.
    harness.take();
  }

  // The backend's calls since the last look, in the harness's record.
  std::vector<std::string> backendCalls() {
    std::vector<std::string> found;
    // take() empties the whole record, so events without the prefix are gone for any later look
    // too.
    for (const std::string& event : harness.take()) {
      if (event.rfind("backend:", 0) == 0) found.push_back(event);
    }
    return found;
  }

  ViewModelHarness harness;
  std::shared_ptr<AppViewModel> vm;
  std::shared_ptr<MockBackend> mock;
  std::shared_ptr<AppViewModel> mockModel;
  std::optional<std::filesystem::path> scratch;
  bool visible = false;
  std::vector<std::string> calls;
  // Declared last and so destroyed first, while the mock, the models and the harness it works with
  // are still alive.
  std::unique_ptr<AppDelegate> delegate;
};

TEST_F(AppDelegateTest, StartsInOrderAndOpensTheFirstRunUntilItIsDone) {
  launch({.arguments = {"tovik", "-TovikAppearance", "dark", "-TovikShowSettings", "YES"}, .onboardingDone = false});
  delegate->didFinishLaunching();
  // The settings asked for by the switch open before the first-run window; neither replaces the
  // other.
  EXPECT_THAT(calls, ElementsAre("appearance dark", "snapshots?", "hud", "move?", "updater", "crashMonitor",
                                 "showSettings -", "showOnboarding"));
}

TEST_F(AppDelegateTest, OtherAppearancesAndACompletedFirstRunOpenNothing) {
  // The value is matched exactly: "Dark" with a capital sets no appearance, just like an unknown
  // or empty one.
  for (const char* appearance : {"Dark", "auto", ""}) {
    // The list outlives launch(), so the previous round's calls have to be cleared.
    calls.clear();
    launch({.arguments = {"tovik", "-TovikAppearance", appearance}});
    delegate->didFinishLaunching();
    EXPECT_THAT(calls, ElementsAre("snapshots?", "hud", "move?", "updater", "crashMonitor")) << appearance;
  }
}

TEST_F(AppDelegateTest, TheSnapshotRendererTakesTheRunOver) {
  launch({.snapshots = true, .onboardingDone = false});
  delegate->didFinishLaunching();
  EXPECT_THAT(calls, ElementsAre("snapshots?"));
}

TEST_F(AppDelegateTest, AnAcceptedMoveEndsTheStartUpAfterTheHUD) {
  launch({.moved = true, .onboardingDone = false});
  delegate->didFinishLaunching();
  EXPECT_THAT(calls, ElementsAre("snapshots?", "hud", "move?"));
  // A hundred virtual seconds show that the accepted move left no quit waiting on a timer.
  harness.clock.advance(100);
  EXPECT_FALSE(delegate->isTerminating());
}

TEST_F(AppDelegateTest, AQARunOffersNoMoveAndStartsNoCrashMonitor) {
  launch({.isQARun = true, .smokeTestSeconds = 20});
  delegate->didFinishLaunching();
  EXPECT_THAT(calls, ElementsAre("snapshots?", "hud", "updater"));
}

TEST_F(AppDelegateTest, QuitAfterTenWithASmokeTestOfThirtyQuitsAtThirty) {
  // The longer of the two times wins: of 10 and 30 seconds it is 30, so nothing has happened at
  // 29.9 and the quit has come by 30.1.
  launch({.arguments = {"tovik", "-TovikQuitAfterSeconds", "10"}, .isQARun = true, .smokeTestSeconds = 30});
  delegate->didFinishLaunching();
  calls.clear();
  harness.clock.advance(29.9);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(delegate->isTerminating());
  harness.clock.advance(0.2);
  EXPECT_TRUE(delegate->isTerminating());
  // A QA run: no session end, no "Quit"; the scratch folder and the defaults suite go.
  EXPECT_THAT(backendCalls(), ElementsAre("backend:willTerminate"));
  EXPECT_THAT(calls, ElementsAre("removeReportFiles", "removeDefaults", "quitEventLoop"));
  EXPECT_FALSE(std::filesystem::exists(*scratch));
}

TEST_F(AppDelegateTest, ACancelledQuitTimerStillQuits) {
  launch({.isQARun = true, .smokeTestSeconds = 30});
  delegate->didFinishLaunching();
  calls.clear();
  // Cancelling cuts the wait short but does not call off the quit. The clock is not moved here, so
  // only the cancellation can have brought it on.
  delegate->quitTimer().cancel();
  harness.executor.runUntilIdle();
  EXPECT_TRUE(delegate->isTerminating());
  EXPECT_THAT(calls, ElementsAre("removeReportFiles", "removeDefaults", "quitEventLoop"));
}

TEST_F(AppDelegateTest, AnOrdinaryQuitEndsTheSessionAndLogsQuitOnce) {
  launch({});
  delegate->didFinishLaunching();
  calls.clear();
  delegate->terminate();
  // A second signal while quitting changes nothing.
  delegate->terminate();
  EXPECT_THAT(backendCalls(), ElementsAre("backend:willTerminate"));
  // Against a QA run, the session end and the "Quit" line come in front; the removals that follow
  // are the same.
  EXPECT_THAT(calls, ElementsAre("endSession", "log Quit", "removeReportFiles", "removeDefaults", "quitEventLoop"));
}

TEST_F(AppDelegateTest, ALostDisplayQuitsAsAQuitDoesWithNoEventLoopToEnd) {
  launch({});
  delegate->didFinishLaunching();
  calls.clear();
  delegate->displayLost();
  // The exit already under way may be followed by a signal's quit: it changes nothing.
  delegate->terminate();
  delegate->displayLost();
  EXPECT_THAT(backendCalls(), ElementsAre("backend:willTerminate"));
  // The steps of an ordinary quit after one extra log line, but without "quitEventLoop".
  EXPECT_THAT(calls, ElementsAre("log Display connection lost: quitting", "endSession", "log Quit", "removeReportFiles",
                                 "removeDefaults"));
}

TEST_F(AppDelegateTest, ALostDisplayAfterAQuitAddsNothingAndInAQARunEndsNoSession) {
  launch({});
  // This quit comes without didFinishLaunching(), so it must also work on a delegate that never
  // started up.
  delegate->terminate();
  calls.clear();
  delegate->displayLost();
  EXPECT_TRUE(calls.empty());

  // A new delegate, so the quit above no longer counts as under way.
  launch({.isQARun = true});
  delegate->didFinishLaunching();
  calls.clear();
  delegate->displayLost();
  EXPECT_THAT(calls, ElementsAre("log Display connection lost: quitting", "removeReportFiles", "removeDefaults"));
  EXPECT_FALSE(std::filesystem::exists(*scratch));
}

TEST_F(AppDelegateTest, AQuitDuringAnUninstallEndsNoSessionAndCleansUpAfterTheEngine) {
  launch({.uninstalling = true});
  delegate->terminate();
  EXPECT_THAT(backendCalls(), ElementsAre("backend:willTerminate"));
  // The uninstall's cleanup stands where "endSession" and "log Quit" would be, ahead of the usual
  // removals.
  EXPECT_THAT(calls, ElementsAre("uninstallCleanup", "removeReportFiles", "removeDefaults", "quitEventLoop"));
}

TEST_F(AppDelegateTest, ReopenShowsTheSettingsOnlyWithNoWindowVisible) {
  launch({});
  delegate->reopen();
  EXPECT_THAT(calls, ElementsAre("showSettings -"));
  calls.clear();
  // The first call opened the settings and so made a window visible, which leaves this one nothing
  // to do.
  delegate->reopen();
  EXPECT_TRUE(calls.empty());
}

TEST_F(AppDelegateTest, TheScenarioSwitchPlaysOnTheDemoBackendThenQuits) {
  struct Case {
    const char* value;
    std::vector<std::string> lines;
  };
  // Names are split at commas and empty ones skipped, so "hold,,bogus" plays two. An unknown name
  // still gets its begin and end lines around "unknown", and ",," goes straight to "HUD all done".
  const Case cases[] = {
      {"hold,,bogus", {"HUD hold begin", "HUD hold end", "HUD bogus begin", "HUD bogus unknown", "HUD bogus end",
                       "HUD all done"}},
      {",,", {"HUD all done"}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.value);
    calls.clear();
    launch({.arguments = {"tovik", "-TovikHUDScenario", test.value}, .isQARun = true, .withMock = true});
    delegate->didFinishLaunching();
    // Drops the start-up calls, leaving only the scenario lines and the quit that follows them.
    calls.clear();
    harness.clock.advance(30);
    std::vector<std::string> expected = test.lines;
    expected.insert(expected.end(), {"removeReportFiles", "removeDefaults", "quitEventLoop"});
    EXPECT_EQ(calls, expected);
    EXPECT_TRUE(delegate->isTerminating());
  }
}

TEST_F(AppDelegateTest, TheDemoLoopRunsOnlyWithoutScenariosAndNeedsTheDemoBackend) {
  launch({.arguments = {"tovik", "-TovikDemoHUD", "1"}, .isQARun = true, .withMock = true});
  delegate->didFinishLaunching();
  harness.clock.advance(2);
  // Read from the mock's own model, as the demo acts on the mock backend and not on `vm`.
  EXPECT_EQ(mockModel->dictationState.get().kind(), DictationState::Kind::recording);
  // The real backend's run: the switches do nothing.
  launch({.arguments = {"tovik", "-TovikDemoHUD", "1", "-TovikHUDScenario", "all"}});
  delegate->didFinishLaunching();
  harness.clock.advance(30);
  // A played scenario ends in a quit, so a delegate still running after 30 seconds shows that none
  // was played.
  EXPECT_FALSE(delegate->isTerminating());
}

}  // namespace
}  // namespace tovik::app
