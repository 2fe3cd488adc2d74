// The demo backend's two performances: the named HUD scenarios with their marker lines, and the
// endless demo loop. Both play on the application state through the main executor and the
// injected clock, so a film or a harness can follow the HUD without a microphone or a model.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "app/backend/MockBackend.h"
#include "app/model/Localization.h"
#include "core/async/Sleep.h"

namespace tovik::app {

// Each name here has its branch in `playScenario`; a name without one still gets its begin and end
// markers, with an "unknown" marker between them.
const std::array<const char*, 11> MockBackend::hudScenarioNames = {
    "hold", "done", "cancel", "undo", "cancel-new", "error", "word", "word-undo", "esc", "locked", "silence"};

// Marker times count from this call, not from the first scenario, so the opening pause is included
// and the first "begin" reads about 1.50. An empty list plays nothing but still reaches the
// closing "all done" marker.
void MockBackend::runHUDScenarios(std::vector<std::string> names) {
  demoTask_.cancel();
  scenarioStart_ = environment_.clock.continuous();
  demoTask_ = scope_.spawn(playScenarios(std::move(names)));
}

// Shares `demoTask_` with the scenarios, so starting either performance cancels the other.
void MockBackend::startDemoLoop() {
  demoTask_.cancel();
  demoTask_ = scope_.spawn(demoLoop());
}

// Builds one line per event, for example "HUD hold begin 1.50", with the seconds since
// `runHUDScenarios` to two decimals.
void MockBackend::marker(const std::string& scenario, const std::string& event) {
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.2f", environment_.clock.continuous() - scenarioStart_);
  const std::string line = "HUD " + scenario + " " + event + " " + elapsed;
  if (environment_.markers) {
    environment_.markers(line);
  } else {
    std::fputs((line + "\n").c_str(), stdout);
    // Standard output may be buffered when it is not a terminal; flushing lets a harness react to
    // the line as it happens.
    std::fflush(stdout);
  }
}

Task<void> MockBackend::playScenarios(std::vector<std::string> names) {
  co_await pause(1.5);
  for (const std::string& name : names) {
    const bool cancelled = co_await isCancelled;
    // Checked between scenarios, so a cancelled run starts no further one and writes no more
    // markers from here.
    if (cancelled || !viewModel()) co_return;
    marker(name, "begin");
    co_await playScenario(name);
    marker(name, "end");
    co_await pause(1.0);
  }
  // A run cancelled during its last pause ends silently like one cancelled earlier.
  const bool cancelled = co_await isCancelled;
  if (cancelled && !names.empty()) co_return;
  marker("all", "done");
  if (requestTerminate) requestTerminate();
}

Task<void> MockBackend::playScenario(std::string name) {
  if (name == "hold") {
    co_await scenarioRecord(false, 1.5);
    co_await scenarioProcess();
  } else if (name == "done") {
    // Spawned before the recording because the awaited recording returns only once it has ended.
    // The 30 seconds are a ceiling: the click lowers `scenarioRecording_` after 1.5 seconds and
    // processing follows.
    scope_.spawn(sideAction(name, "click-done", 1.5, false));
    co_await scenarioRecord(true, 30);
    co_await scenarioProcess();
  } else if (name == "cancel") {
    scope_.spawn(sideAction(name, "click-cancel", 1.5, true));
    co_await scenarioRecord(true, 30);
    co_await pause(4.5);
  } else if (name == "undo") {
    scope_.spawn(sideAction(name, "click-cancel", 1.5, true));
    co_await scenarioRecord(true, 30);
    co_await pause(1.5);
    marker(name, "click-undo");
    auto model = viewModel();
    // The undo plays only if the cancelled state is still showing; otherwise the scenario ends
    // after its click marker.
    if (model && model->dictationState.get().kind() == DictationState::Kind::cancelled) {
      // Lets go of the view model before the wait, so this coroutine does not keep it alive while
      // suspended.
      model.reset();
      co_await scenarioProcess();
    }
  } else if (name == "cancel-new") {
    scope_.spawn(sideAction(name, "click-cancel", 1.5, true));
    co_await scenarioRecord(true, 30);
    co_await pause(1.2);
    marker(name, "new-recording");
    // The expiry belongs to the take just cancelled; left pending, it could act while the new
    // recording is on the screen.
    undoExpiry_.cancel();
    undoExpiry_ = {};
    co_await scenarioRecord(false, 1.2);
    co_await scenarioProcess();
  } else if (name == "error") {
    co_await scenarioRecord(false, 1.2);
    if (auto model = viewModel()) model->dictationState.set(DictationState::transcribing());
    co_await pause(0.6);
    if (auto model = viewModel()) {
      model->dictationState.set(DictationState::error(tr("Не удалось распознать речь")));
      // An earlier "word" scenario leaves its undo action set, and this error must not show it.
      model->hudNoticeAction.set(std::nullopt);
    }
    co_await pause(3.0);
    if (auto model = viewModel()) model->dictationState.set(DictationState::idle());
  } else if (name == "word" || name == "word-undo") {
    const bool undo = name == "word-undo";
    co_await scenarioRecord(false, 1.2);
    co_await scenarioProcess();
    co_await pause(1.0);
    marker(name, "learned");
    learnedWordNotice();
    // Five seconds match the countdown set in `learnedWordNotice`, so "expired" falls as it runs
    // out; the undo click comes at 1.5 seconds, with 3.5 left.
    co_await pause(undo ? 1.5 : 5.0);
    marker(name, undo ? "click-undo" : "expired");
    if (auto model = viewModel()) model->dictationState.set(DictationState::idle());
  } else if (name == "esc") {
    scope_.spawn(sideAction(name, "esc", 1.2, true));
    co_await scenarioRecord(false, 30);
    co_await pause(4.5);
  } else if (name == "locked") {
    co_await scenarioRecord(true, 8);
    co_await scenarioProcess();
  } else if (name == "silence") {
    co_await silence();
  } else {
    marker(name, "unknown");
  }
}

// Started beside a scenario and not cancelled with it: it still acts when its time comes.
Task<void> MockBackend::sideAction(std::string scenario, std::string event, double after, bool cancel) {
  co_await pause(after);
  if (!viewModel()) co_return;
  marker(scenario, event);
  if (cancel) {
    cancelDictation();
  } else {
    // The loop in `scenarioRecord` sees this on its next frame, so the recording ends up to one
    // frame after the marker.
    scenarioRecording_ = false;
  }
}

// Shows a recording with an invented level until the time is up, the flag is lowered or the task
// is cancelled.
Task<void> MockBackend::scenarioRecord(bool locked, double seconds) {
  if (auto model = viewModel()) {
    scenarioRecording_ = true;
    model->dictationState.set(DictationState::recording(locked));
  } else {
    co_return;
  }
  // A deadline on the clock rather than a count of frames keeps the length right when frames come
  // late.
  const double end = environment_.clock.continuous() + seconds;
  for (long k = 0;; ++k) {
    const bool cancelled = co_await isCancelled;
    if (!scenarioRecording_ || cancelled || environment_.clock.continuous() >= end) break;
    auto model = viewModel();
    if (!model) co_return;
    // The level swings between 0.4 and 0.9: the first frame gives sin(0.21) × 0.5 + 0.4, about
    // 0.50, and the fifteenth, near a zero of the sine, about 0.40.
    const double level = std::abs(std::sin(0.21 * static_cast<double>(k + 1))) * 0.5 + 0.4;
    model->audioLevel.set(static_cast<float>(std::clamp(level, 0.0, 1.0)));
    model.reset();
    co_await pause(levelFrameSeconds);
  }
  scenarioRecording_ = false;
  // Without this the meter would stay at the last frame's level.
  if (auto model = viewModel()) model->audioLevel.set(0);
}

// Walks the state through the 0.95 seconds after a recording, fetching the view model anew at each
// step since it may go away during a pause.
Task<void> MockBackend::scenarioProcess() {
  if (auto model = viewModel()) model->dictationState.set(DictationState::transcribing());
  co_await pause(0.8);
  if (auto model = viewModel()) model->dictationState.set(DictationState::inserting());
  co_await pause(0.15);
  if (auto model = viewModel()) model->dictationState.set(DictationState::idle());
}

// Sets its own zero level for 150 frames of 1/30 second, five seconds in all, because
// `scenarioRecord` never falls below 0.4.
Task<void> MockBackend::silence() {
  if (auto model = viewModel()) {
    model->dictationState.set(DictationState::recording(true));
    model->audioLevel.set(0);
  }
  for (int frame = 0; frame < 150; ++frame) {
    co_await pause(1.0 / 30);
    if (auto model = viewModel()) model->audioLevel.set(0);
  }
  if (auto model = viewModel()) model->dictationState.set(DictationState::idle());
}

// The notice of a learned word; the vocabulary does not change.
void MockBackend::learnedWordNotice() {
  auto model = viewModel();
  if (!model) return;
  const LearnedWord learned{CorrectionCandidate("Tovic", "Tovik", false), VocabularyLearnChange::createdEntry(Uuid::random())};
  // The notice travels as an error state carrying the learned word's message; the action and
  // countdown set next make it undoable.
  model->dictationState.set(DictationState::error(learned.message()));
  model->hudNoticeAction.set(HUDNoticeAction::undo(learned));
  model->hudNoticeCountdown.set(UndoCountdown(5.0, now()));
}

Task<void> MockBackend::demoLoop() {
  while (true) {
    const bool cancelled = co_await isCancelled;
    if (cancelled) co_return;
    if (viewModel()) co_await runDictationCycle(false, 3.2, std::nullopt);
    // The pauses stand outside the view model checks, so the loop still yields the executor when
    // there is nothing to play on.
    co_await pause(1.2);
    if (viewModel()) co_await runDictationCycle(true, 4, std::nullopt);
    co_await pause(1.2);
    if (viewModel()) co_await runDictationCycle(false, 1.6, tr("Не удалось распознать речь"));
    co_await pause(1.6);
  }
}

}  // namespace tovik::app
