/*
 * Plays named HUD scenarios on the demo backend under a virtual clock and compares two records of
 * each run: the marker lines it prints and the dictation states it sets. The fixture collects both
 * through callbacks, with seconds counted from the same zero, so a marker can be checked directly
 * against a state change. A test starts the scenarios, advances the clock past their end and then
 * reads the records. Nothing happens between calls to advance(), so each advance must be long
 * enough for the steps it is meant to cover.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/backend/MockBackend.h"
#include "tests/app/model/ViewModelHarness.h"

namespace tovik::app {
namespace {

using testing::ViewModelHarness;
using Kind = DictationState::Kind;

struct Marker {
  std::string scenario;
  std::string event;
  double seconds;
};

// The demo backend's performances on virtual time, their marker lines parsed back.
class MockBackendScenariosTest : public ::testing::Test {
 protected:
  MockBackendScenariosTest() {
    backend = std::make_shared<MockBackend>(MockBackend::Environment{
        .executor = harness.executor,
        .clock = harness.clock,
        .arguments = {"tovik"},
        .qaBuild = true,
        .seed = 7,
        .log = [](TovikLog::Level, const std::string&) {},
        .markers = [this](const std::string& line) { lines.push_back(line); }});
    // Counts the quit requests, so a test can tell one from none or several.
    backend->requestTerminate = [this] { ++terminations; };
    vm = harness.launch(nullptr, backend);
    // Zero for the state times. Marker seconds count from runHUDScenarios(), so the two scales
    // agree only while no virtual time passes between this line and that call.
    start = harness.clock.continuous();
    stateWatch = vm->dictationState.subscribe(
        [this](const DictationState& state) { states.emplace_back(state.kind(), harness.clock.continuous() - start); });
  }

  std::vector<Marker> markers() const {
    std::vector<Marker> parsed;
    for (const std::string& line : lines) {
      // %63s leaves room for the terminator in 64 bytes. It also stops at white space, so a
      // scenario or event name must be a single token: "HUD all done 1.50" parses as "all",
      // "done", 1.5.
      char scenario[64] = {};
      char event[64] = {};
      double seconds = -1;
      EXPECT_EQ(std::sscanf(line.c_str(), "HUD %63s %63s %lf", scenario, event, &seconds), 3) << line;
      parsed.push_back({scenario, event, seconds});
    }
    return parsed;
  }
  std::vector<std::string> events() const {
    std::vector<std::string> names;
    for (const Marker& marker : markers()) names.push_back(marker.scenario + " " + marker.event);
    return names;
  }
  double at(const std::string& scenario, const std::string& event) const {
    // Returns the first match, so a scenario played twice in a run would give only its earlier
    // time. A missing marker fails the test but lets it continue with -1.
    for (const Marker& marker : markers()) {
      if (marker.scenario == scenario && marker.event == event) return marker.seconds;
    }
    ADD_FAILURE() << "no marker " << scenario << " " << event;
    return -1;
  }
  // When the state first became `kind` at or after `from` seconds.
  double firstState(Kind kind, double from = 0) const {
    for (const auto& [shown, seconds] : states) {
      if (shown == kind && seconds >= from) return seconds;
    }
    // A state that never appeared gives -1 without failing by itself; the caller's comparison has
    // to notice it.
    return -1;
  }

  ViewModelHarness harness;
  std::shared_ptr<MockBackend> backend;
  std::shared_ptr<AppViewModel> vm;
  std::vector<std::string> lines;
  int terminations = 0;
  double start = 0;
  std::vector<std::pair<Kind, double>> states;
  // Declared last and so destroyed first, before the `states` vector its callback writes to.
  Subscription stateWatch;
};

TEST_F(MockBackendScenariosTest, AKnownAndAnUnknownNamePlayInOrderThenQuit) {
  backend->runHUDScenarios({"hold", "bogus"});
  harness.clock.advance(20);
  // An unknown name still gets its begin and end lines, with "unknown" between them, and does not
  // stop the run.
  EXPECT_THAT(events(), ::testing::ElementsAre("hold begin", "hold end", "bogus begin", "bogus unknown", "bogus end",
                                               "all done"));
  EXPECT_NEAR(at("hold", "begin"), 1.5, 0.01);
  // 1.5 s of levels, then 0.8 s transcribing and 0.15 s inserting.
  EXPECT_NEAR(at("hold", "end"), 3.95, 0.05);
  // Scenarios are 1 s apart, and the same gap precedes the final line. With hold ending at 3.95,
  // bogus begins at about 4.95.
  EXPECT_NEAR(at("bogus", "begin"), at("hold", "end") + 1.0, 0.01);
  EXPECT_NEAR(at("all", "done"), at("bogus", "end") + 1.0, 0.01);
  EXPECT_EQ(terminations, 1);
  EXPECT_EQ(vm->dictationState.get().kind(), Kind::idle);
  EXPECT_EQ(lines.front().rfind("HUD hold begin 1.50", 0), 0u) << lines.front();
}

TEST_F(MockBackendScenariosTest, AnEmptyListQuitsAfterTheFirstWait) {
  backend->runHUDScenarios({});
  // 1.4 s and then 1.6 s straddle the 1.5 s wait that precedes the first scenario, or the end when
  // there is none.
  harness.clock.advance(1.4);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(terminations, 0);
  harness.clock.advance(0.2);
  EXPECT_THAT(lines, ::testing::ElementsAre("HUD all done 1.50"));
  EXPECT_EQ(terminations, 1);
}

TEST_F(MockBackendScenariosTest, DoneEndsTheLockedRecordingAtTheClick) {
  backend->runHUDScenarios({"done"});
  harness.clock.advance(12);
  const double recording = firstState(Kind::recording);
  const double transcribing = firstState(Kind::transcribing);
  EXPECT_NEAR(recording, 1.5, 0.01);
  EXPECT_NEAR(transcribing - recording, 1.5, 0.05);
  // The run's 1.5 s wait plus 1.5 s of recording puts the click at 3.0. Without the click the
  // recording would not turn to transcribing that early: the locked scenario runs for 8 s.
  EXPECT_NEAR(at("done", "click-done"), 3.0, 0.01);
  EXPECT_EQ(terminations, 1);
}

TEST_F(MockBackendScenariosTest, LockedRecordsItsFullEightSeconds) {
  backend->runHUDScenarios({"locked"});
  harness.clock.advance(15);
  EXPECT_NEAR(firstState(Kind::transcribing) - firstState(Kind::recording), 8, 0.05);
}

TEST_F(MockBackendScenariosTest, CancelShowsTheUndoOfferAndReturnsToIdleBeforeItsEnd) {
  backend->runHUDScenarios({"cancel"});
  harness.clock.advance(12);
  const double cancelled = firstState(Kind::cancelled);
  EXPECT_NEAR(cancelled, at("cancel", "click-cancel"), 0.01);
  // Searching from `cancelled` skips any idle state set before the cancel.
  const double idle = firstState(Kind::idle, cancelled);
  EXPECT_NEAR(idle - cancelled, 4, 0.05);
  // The scenario's end marker comes after the offer has run out, so the next scenario cannot start
  // with an offer still open.
  EXPECT_LT(idle, at("cancel", "end"));
}

TEST_F(MockBackendScenariosTest, UndoProcessesTheTakeAndTheLateExpiryChangesNothing) {
  backend->runHUDScenarios({"undo"});
  harness.clock.advance(20);
  const double cancelled = firstState(Kind::cancelled);
  const double transcribing = firstState(Kind::transcribing, cancelled);
  EXPECT_NEAR(transcribing - cancelled, 1.5, 0.05);
  EXPECT_NEAR(at("undo", "click-undo"), transcribing, 0.01);
  EXPECT_GT(firstState(Kind::inserting, transcribing), transcribing);
  // After the take went through, the undo offer's expiry (4 s after the cancel) set nothing.
  const auto last = states.back();
  EXPECT_EQ(last.first, Kind::idle);
  // Anything published at the expiry would be the last entry, at cancelled + 4 or later, and fail
  // here.
  EXPECT_LT(last.second, cancelled + 4);
}

TEST_F(MockBackendScenariosTest, CancelNewStartsANewRecordingTheOldExpiryLeavesAlone) {
  backend->runHUDScenarios({"cancel-new"});
  harness.clock.advance(20);
  // Markers carry two decimals.
  const double renewed = at("cancel-new", "new-recording") - 0.005;
  EXPECT_NEAR(firstState(Kind::recording, renewed), renewed, 0.01);
  EXPECT_NEAR(firstState(Kind::transcribing, renewed) - renewed, 1.2, 0.05);
  // No state change comes from the cancelled take's expiry once the new take is under way.
  for (const auto& [kind, seconds] : states) {
    if (seconds > renewed) {
      EXPECT_NE(kind, Kind::cancelled);
    }
  }
}

TEST_F(MockBackendScenariosTest, TheLearnedWordNoticeRunsItsCountdownOrGoesAtTheUndo) {
  struct Case {
    const char* name;
    const char* event;
    double shown;
  };
  // In one case the countdown runs its full 5 s, in the other a click ends the notice after 1.5 s.
  // Both share one fixture, so the records and the zero are reset for each pass.
  for (const Case& test : {Case{"word", "expired", 5.0}, Case{"word-undo", "click-undo", 1.5}}) {
    SCOPED_TRACE(test.name);
    lines.clear();
    states.clear();
    start = harness.clock.continuous();
    // A copy, not a reference: the comparison at the end would otherwise compare the list with
    // itself.
    const std::vector<VocabularyRow> vocabulary = vm->vocabulary.get();
    backend->runHUDScenarios({test.name});
    // 5.65 s in total. This has to land after the notice appears but within 1.5 s of it, or
    // word-undo would already have dismissed it.
    harness.clock.advance(2 + 1.2 + 0.95 + 1.0 + 0.5);
    // The notice is shown through the error state, although nothing failed.
    ASSERT_EQ(vm->dictationState.get().kind(), Kind::error);
    EXPECT_EQ(vm->dictationState.get().message(), "Tovik добавлено в словарь");
    ASSERT_TRUE(vm->hudNoticeAction.get());
    EXPECT_EQ(vm->hudNoticeAction.get()->undoLearnedWord.candidate.oldText, "Tovic");
    ASSERT_TRUE(vm->hudNoticeCountdown.get());
    // How long the notice has been up. If it appeared 0.5 s ago, about 4.5 s of the countdown must
    // remain.
    const double shownFor = harness.clock.continuous() - start - at(test.name, "learned");
    EXPECT_NEAR(vm->hudNoticeCountdown.get()->remaining(harness.clock.wallNow()), 5.0 - shownFor, 0.05);
    // Longer than the 5 s countdown, so both cases have finished.
    harness.clock.advance(10);
    EXPECT_NEAR(at(test.name, test.event) - at(test.name, "learned"), test.shown, 0.01);
    EXPECT_EQ(vm->dictationState.get().kind(), Kind::idle);
    // Nothing was learned for real.
    EXPECT_EQ(vm->vocabulary.get(), vocabulary);
  }
}

TEST_F(MockBackendScenariosTest, EveryScenarioPlaysInOrderAndTheLastLineIsAllDone) {
  const std::vector<std::string> all(MockBackend::hudScenarioNames.begin(), MockBackend::hudScenarioNames.end());
  backend->runHUDScenarios(all);
  harness.clock.advance(200);
  std::vector<std::string> expected;
  for (const std::string& name : all) {
    expected.push_back(name + " begin");
    expected.push_back(name + " end");
  }
  expected.push_back("all done");
  std::vector<std::string> beginsAndEnds;
  for (const std::string& event : events()) {
    // Drops the markers inside a scenario, such as clicks. The leading space makes the whole event
    // name match, not just its ending.
    if (event.ends_with(" begin") || event.ends_with(" end") || event == "all done") beginsAndEnds.push_back(event);
  }
  EXPECT_EQ(beginsAndEnds, expected);
  EXPECT_EQ(lines.back().rfind("HUD all done ", 0), 0u);
  EXPECT_EQ(terminations, 1);
}

TEST_F(MockBackendScenariosTest, AnotherStartEndsTheRunSilently) {
  backend->runHUDScenarios({"hold", "locked"});
  harness.clock.advance(2);
  // At 2 s hold is recording, having begun at 1.5. Starting the loop takes the run over, so
  // "locked" never begins, and neither "all done" nor a quit request follows.
  backend->startDemoLoop();
  harness.clock.advance(60);
  // The scenario under way runs out its steps at once and says so; nothing after it plays.
  EXPECT_THAT(events(), ::testing::ElementsAre("hold begin", "hold end"));
  EXPECT_EQ(terminations, 0);
}

TEST_F(MockBackendScenariosTest, ADemoLoopPassLastsAbout19Point6Seconds) {
  const std::size_t rows = vm->history.get().size();
  backend->startDemoLoop();
  harness.clock.advance(2);
  // The HUD's stop button does not shorten a cycle.
  backend->stopDictation();
  harness.clock.advance(19.5 - 2);
  // A pass adds two history rows and shows one error, both counted just before it ends.
  EXPECT_EQ(vm->history.get().size(), rows + 2);
  int errors = 0;
  for (const auto& [kind, seconds] : states) errors += kind == Kind::error;
  EXPECT_EQ(errors, 1);
  // The next pass has begun by 19.7 s.
  harness.clock.advance(0.2);
  EXPECT_EQ(states.back().first, Kind::recording);
  EXPECT_NEAR(states.back().second, 19.6, 0.1);
}

}  // namespace
}  // namespace tovik::app
