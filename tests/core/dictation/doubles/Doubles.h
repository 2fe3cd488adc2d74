#pragma once

// Stand-ins for the dictation core's collaborators, in virtual time. Each scripted operation
// can succeed, fail, throw a cancellation, and take a given number of virtual seconds, either
// honouring cancellation (it stops at once with CancellationError, like a cooperative
// recogniser) or not (it runs to its end regardless, like a paste whose keys are already
// posted).

#include <cmath>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/async/Clock.h"
#include "core/async/Sleep.h"
#include "core/async/Task.h"
#include "core/contracts/Contracts.h"
#include "core/error/Error.h"

namespace tovik::testing {

// A wait on the clock that cancellation does not cut short.
class SteadyWait {
 public:
  SteadyWait(Clock& clock, double seconds) : clock_(&clock), seconds_(seconds) {}
  SteadyWait(const SteadyWait&) = delete;
  SteadyWait& operator=(const SteadyWait&) = delete;
  ~SteadyWait() { disarm(); }

  bool await_ready() const noexcept { return seconds_ <= 0; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> handle) {
    slot_ = std::make_shared<detail::ResumeSlot>(handle);
    timer_ = clock_->schedule(clock_->continuous() + seconds_, *handle.promise().executor,
                              [slot = slot_] { slot->resume(); });
    armed_ = true;
  }
  void await_resume() { disarm(); }

 private:
  void disarm() noexcept {
    if (armed_) clock_->cancel(timer_);
    armed_ = false;
    if (slot_) slot_->release();
  }
  Clock* clock_;
  double seconds_;
  std::shared_ptr<detail::ResumeSlot> slot_;
  Clock::TimerId timer_ = 0;
  bool armed_ = false;
};

// One scripted answer: a value or an error, after `seconds` of virtual time.
template <class T>
struct Step {
  std::variant<T, std::exception_ptr> result;
  double seconds = 0;
  bool honoursCancellation = true;

  static Step value(T v, double seconds = 0) { return Step{std::move(v), seconds, true}; }
  static Step error(std::exception_ptr e, double seconds = 0) { return Step{std::move(e), seconds, true}; }
  template <class E>
  static Step fail(E e, double seconds = 0) {
    return error(std::make_exception_ptr(std::move(e)), seconds);
  }
  static Step cancellation(double seconds = 0) { return fail(CancellationError(), seconds); }
  // Runs its full time even when the caller is cancelled meanwhile.
  Step stubborn() && {
    honoursCancellation = false;
    return std::move(*this);
  }
};

struct Nothing {};

// Counts the calls under way; the peak shows whether calls ever overlapped.
struct Activity {
  int active = 0;
  int peak = 0;
  int calls = 0;
  std::vector<double> startedAt;  // continuous time of each call
  std::vector<double> endedAt;    // continuous time each call returned or threw
};

template <class T>
Task<T> play(Clock* clock, Activity* activity, Step<T> step) {
  struct Guard {
    Clock* clock;
    Activity* activity;
    ~Guard() {
      --activity->active;
      activity->endedAt.push_back(clock->continuous());
    }
  };
  ++activity->calls;
  activity->startedAt.push_back(clock->continuous());
  activity->peak = std::max(activity->peak, ++activity->active);
  Guard guard{clock, activity};
  if (step.seconds > 0) {
    if (step.honoursCancellation) {
      co_await sleep(*clock, step.seconds);
    } else {
      co_await SteadyWait(*clock, step.seconds);
    }
  }
  if (auto* error = std::get_if<std::exception_ptr>(&step.result)) std::rethrow_exception(*error);
  co_return std::get<T>(std::move(step.result));
}

template <class T>
class Script {
 public:
  explicit Script(Step<T> fallback) : fallback_(std::move(fallback)) {}
  void then(Step<T> step) { steps_.push_back(std::move(step)); }
  void setFallback(Step<T> step) { fallback_ = std::move(step); }
  Step<T> next() {
    if (steps_.empty()) return fallback_;
    Step<T> step = std::move(steps_.front());
    steps_.pop_front();
    return step;
  }

 private:
  std::deque<Step<T>> steps_;
  Step<T> fallback_;
};

// A take of `seconds` at 16 kHz whose every sample is `level` (so each window's RMS is `level`).
inline AudioBuffer steadyTake(double seconds, float level) {
  return AudioBuffer(std::vector<float>(static_cast<std::size_t>(std::llround(seconds * AudioBuffer::sampleRate)), level));
}

// The recorder. stop() returns the next queued take, else a steady take as long as the virtual
// time since start() at `level`.
class FakeRecorder : public AudioRecording {
 public:
  explicit FakeRecorder(Clock& clock) : clock_(clock) {}

  float level = 0.1f;
  std::deque<AudioBuffer> takes;
  std::exception_ptr failNextStart;
  int starts = 0, stops = 0, cancels = 0;
  bool running = false;

  void start() override {
    if (failNextStart) std::rethrow_exception(std::exchange(failNextStart, nullptr));
    ++starts;
    running = true;
    startedAt_ = clock_.continuous();
  }
  AudioBuffer stop() override {
    ++stops;
    running = false;
    if (!takes.empty()) {
      AudioBuffer take = std::move(takes.front());
      takes.pop_front();
      return take;
    }
    return steadyTake(clock_.continuous() - startedAt_, level);
  }
  void cancel() override {
    ++cancels;
    running = false;
  }
  void reportLevel(float value) {
    if (onLevel) onLevel(value);
  }

 protected:
  Clock& clock_;
  double startedAt_ = 0;
};

// The recorder with the snapshot ability. The captured count follows the virtual time since
// start() unless `captured` pins it.
class SnapshottingFakeRecorder final : public FakeRecorder, public AudioSnapshotting {
 public:
  using FakeRecorder::FakeRecorder;
  int snapshots = 0;
  std::optional<std::int64_t> captured;
  std::int64_t capturedSampleCount() const override {
    if (!running) return 0;
    return captured ? *captured : std::llround((clock_.continuous() - startedAt_) * AudioBuffer::sampleRate);
  }
  AudioBuffer snapshot() override {
    ++snapshots;
    return AudioBuffer(std::vector<float>(static_cast<std::size_t>(capturedSampleCount()), level));
  }
};

struct TranscribeCall {
  std::size_t samples;
  DictationContext context;
  AudioBuffer audio;
};

// The recogniser: answers from its script, by default "привет мир" in Russian at once.
class ScriptedTranscriber : public Transcriber {
 public:
  explicit ScriptedTranscriber(Clock& clock) : clock_(clock) {}
  Script<Transcription> script{Step<Transcription>::value(Transcription{"привет мир", "ru", 0, {}})};
  Activity activity;
  std::vector<TranscribeCall> calls;

  Task<bool> isReady() override { co_return true; }
  Task<void> prepare(std::function<void(double)> progress) override {
    if (progress) progress(1);
    co_return;
  }
  Task<Transcription> transcribe(AudioBuffer audio, DictationContext context) override {
    calls.push_back({audio.sampleCount(), context, audio});
    return play(&clock_, &activity, script.next());
  }

 protected:
  Clock& clock_;
};

// The recogniser with the incremental ability; records what it was offered.
class IncrementalScriptedTranscriber final : public ScriptedTranscriber, public IncrementalTranscribing {
 public:
  using ScriptedTranscriber::ScriptedTranscriber;
  Script<std::optional<std::int64_t>> prefetchScript{Step<std::optional<std::int64_t>>::value(std::nullopt)};
  Activity prefetchActivity;
  std::vector<std::pair<int, std::size_t>> prefetches;  // session, samples
  std::vector<int> discarded;

  Task<std::optional<std::int64_t>> prefetch(AudioBuffer audio, DictationContext, int session) override {
    prefetches.emplace_back(session, audio.sampleCount());
    return play(&clock_, &prefetchActivity, prefetchScript.next());
  }
  Task<void> discardPrefetch(int session) override {
    discarded.push_back(session);
    co_return;
  }
};

// The cleaner: by default returns the text unchanged at once.
class ScriptedCleaner final : public TextCleaner {
 public:
  explicit ScriptedCleaner(Clock& clock) : clock_(clock) {}
  // An absent value in a step means "the input unchanged".
  Script<std::optional<std::string>> script{Step<std::optional<std::string>>::value(std::nullopt)};
  Activity activity;
  std::vector<std::string> inputs;

  Task<std::string> clean(std::string text, DictationContext) override {
    inputs.push_back(text);
    std::optional<std::string> result = co_await play(&clock_, &activity, script.next());
    co_return result ? *result : text;
  }

 private:
  Clock& clock_;
};

// The inserter: records every text it was asked to insert; succeeds at once by default.
class ScriptedInserter final : public TextInserting {
 public:
  explicit ScriptedInserter(Clock& clock) : clock_(clock) {}
  Script<Nothing> script{Step<Nothing>::value({})};
  Activity activity;
  std::vector<std::string> texts;
  // Where the text of a failed insertion goes.
  InsertionFallback afterFailure = InsertionFallback::clipboard;

  // What has the focus when a delivery finds the target gone: why it must not get the text
  // (null: nothing refuses it); the look takes `lookSeconds` and fails with `lookFails`.
  std::exception_ptr focusedRefuses;
  std::exception_ptr lookFails;
  double lookSeconds = 0;
  int looks = 0;
  // Where the paste of what has the focus finds the text, after a look at it.
  InsertionFallback focusedPaste = InsertionFallback::clipboard;

  Task<void> insert(std::string text) override {
    looked_ = false;
    texts.push_back(text);
    co_await play(&clock_, &activity, script.next());
  }
  InsertionFallback fallback() const override { return looked_ ? focusedPaste : afterFailure; }
  // How each insertion went, as the real inserter says it ("typed…"; empty: pasted).
  std::string note;
  std::string insertionNote() const override { return note; }
  // What a failed insertion says it never sent (it stopped part-way); nothing: none of it went.
  std::optional<std::string> unsent;
  std::optional<std::string> unsentRest() const override { return unsent; }
  // Whether a failed insertion stopped because the focus left its target.
  bool lost = false;
  bool lostTarget() const override { return lost; }
  Task<std::exception_ptr> refusalOfFocused() override {
    looked_ = true;
    ++looks;
    if (lookSeconds > 0) co_await sleep(clock_, lookSeconds);
    if (lookFails) std::rethrow_exception(lookFails);
    co_return focusedRefuses;
  }

 private:
  Clock& clock_;
  bool looked_ = false;
};

// A failure as the collaborators throw it: an enumeration-style error with a Russian text.
inline Error collaboratorError(std::string type, std::string name, std::string description) {
  return Error(std::move(type), std::move(name), std::move(description));
}

}  // namespace tovik::testing
