/*
 * Runs a real DictationController against scripted collaborators on one manual executor and one
 * virtual clock, so tests decide when work runs and when time passes. The controller's hooks
 * append log lines, outcomes, records, state changes and clipboard copies to vectors that the
 * tests compare. These vectors and the doubles outlive a rebuild of the controller, so a test that
 * calls make again has to clear what it wants fresh. To use other doubles, assign them before
 * make, which hands over the current pointers.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/dictation/DictationController.h"
#include "tests/core/dictation/doubles/Doubles.h"

namespace tovik {

// Lives in the type's own namespace so that GoogleTest finds it by argument-dependent lookup.
inline void PrintTo(const DictationState& state, std::ostream* out) {
  // Indexed by the numeric value of the kind, so the order has to follow the enumerators of Kind;
  // a new kind needs its name at the same position.
  static const char* const names[] = {"recording", "error", "idle", "transcribing", "cleaning", "inserting", "cancelled"};
  *out << names[static_cast<int>(state.kind())];
  if (state.kind() == DictationState::Kind::recording) *out << (state.locked() ? "(locked)" : "(unlocked)");
  if (state.kind() == DictationState::Kind::error) *out << "(" << state.message() << ")";
}

inline void PrintTo(const DictationOutcome& outcome, std::ostream* out) { *out << outcome.label(); }

}  // namespace tovik

namespace tovik::testing {

// A controller with every hook recorded, on a manual executor in virtual time.
class ControllerTest : public ::testing::Test {
 public:
  // Declared before the clock, which is constructed from it; the doubles below in turn need the
  // clock.
  ManualExecutor executor;
  VirtualClock clock{executor};
  std::shared_ptr<FakeRecorder> recorder = std::make_shared<FakeRecorder>(clock);
  std::shared_ptr<ScriptedTranscriber> transcriber = std::make_shared<ScriptedTranscriber>(clock);
  std::shared_ptr<ScriptedCleaner> cleaner = std::make_shared<ScriptedCleaner>(clock);
  std::shared_ptr<ScriptedInserter> inserter = std::make_shared<ScriptedInserter>(clock);

  std::vector<std::string> lines;
  std::vector<DictationOutcome> outcomes;
  std::vector<DictationRecord> records;
  std::vector<std::pair<DictationState, DictationState>> changes;
  std::vector<std::string> clipboard;
  std::vector<InsertionFallback> copiedTo;  // where each copy was asked to go

  // Declared last: destroyed before the clock and the executor.
  std::unique_ptr<DictationController> controller;

  void SetUp() override { make(); }

  // Builds the controller (again) with the hooks that record everything.
  void make(DictationController::Config config = {}) {
    // Destroys the old controller before building the next. Assignment alone would construct the
    // new one first, leaving two alive on the same doubles.
    controller.reset();
    controller = std::make_unique<DictationController>(recorder, transcriber, cleaner, inserter, executor, clock, config);
    wire();
  }
  // The hooks capture this, which is sound because the controller is destroyed before the vectors
  // they write to.
  void wire() {
    controller->log = [this](const std::string& line) { lines.push_back(line); };
    controller->onOutcome = [this](const DictationOutcome& outcome) { outcomes.push_back(outcome); };
    controller->onResult = [this](const DictationRecord& record) { records.push_back(record); };
    controller->onStateChange = [this](const DictationState& old, const DictationState& now) {
      changes.emplace_back(old, now);
    };
    controller->copyToClipboard = [this](const std::string& text, InsertionFallback where) {
      clipboard.push_back(text);
      copiedTo.push_back(where);
    };
  }

  // Hold the key for `seconds` of virtual time and release it.
  void hold(double seconds) {
    // Follow-up work may still be queued after the release; tests drive it with run or by
    // advancing the clock.
    controller->pressBegan();
    clock.advance(seconds);
    controller->pressEnded();
  }
  void run() { executor.runUntilIdle(); }
  const DictationState& state() const { return controller->state(); }
  // Picks the lines containing " end: " in log order; empty while no job has ended.
  std::vector<std::string> endLines() const {
    std::vector<std::string> ends;
    for (const auto& line : lines) {
      if (line.find(" end: ") != std::string::npos) ends.push_back(line);
    }
    return ends;
  }
};

}  // namespace tovik::testing
