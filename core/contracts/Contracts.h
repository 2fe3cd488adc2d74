#pragma once

// The dictation core's value types and the six contracts through which it reaches the
// recorder, the recogniser, the cleaner and the inserter.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/Task.h"
#include "core/contracts/DictationLanguage.h"

namespace tovik {

// One take of mono audio at 16 kHz. Copies share one immutable sample storage, so a 300 s take
// (19 MB) travels from the recorder to the undo offer and the recogniser without a copy; a
// holder that changes its samples gets its own storage first.
class AudioBuffer {
 public:
  static constexpr double sampleRate = 16000;

  AudioBuffer() = default;
  explicit AudioBuffer(std::vector<float> samples)
      : samples_(std::make_shared<std::vector<float>>(std::move(samples))) {}

  std::span<const float> samples() const {
    return samples_ ? std::span<const float>(*samples_) : std::span<const float>();
  }
  std::size_t sampleCount() const { return samples_ ? samples_->size() : 0; }
  double duration() const { return static_cast<double>(sampleCount()) / sampleRate; }

  // Copy on write: the samples of this copy only.
  std::vector<float>& mutableSamples();

  // Whether two buffers share their storage (for tests of the no-copy rule).
  bool sharesStorageWith(const AudioBuffer& other) const { return samples_ && samples_ == other.samples_; }

 private:
  // Never changed while shared: mutableSamples() unshares first.
  std::shared_ptr<std::vector<float>> samples_;
};



// What one dictation is recognised and cleaned with.
struct DictationContext {
  DictationLanguage language = DictationLanguage::automatic;
  std::vector<DictationLanguage> languages;
  std::vector<std::string> vocabulary;
  std::optional<std::string> targetAppBundleID;
};

// The recogniser's result for one take. `notes` are short diagnostic codes, never dictated text.
struct Transcription {
  std::string text;
  std::optional<std::string> detectedLanguage;
  double processingTime = 0;
  std::vector<std::string> notes;
  bool operator==(const Transcription&) const = default;
};

// What the dictation core is doing.
class DictationState {
 public:
  enum class Kind { recording, error, idle, transcribing, cleaning, inserting, cancelled };

  static DictationState recording(bool locked) { return DictationState(Kind::recording, locked, {}); }
  static DictationState error(std::string message) { return DictationState(Kind::error, false, std::move(message)); }
  static DictationState idle() { return DictationState(Kind::idle, false, {}); }
  static DictationState transcribing() { return DictationState(Kind::transcribing, false, {}); }
  static DictationState cleaning() { return DictationState(Kind::cleaning, false, {}); }
  static DictationState inserting() { return DictationState(Kind::inserting, false, {}); }
  static DictationState cancelled() { return DictationState(Kind::cancelled, false, {}); }

  DictationState() = default;  // idle
  Kind kind() const { return kind_; }
  bool locked() const { return locked_; }                   // recording only
  const std::string& message() const { return message_; }  // error only

  bool operator==(const DictationState& other) const;

 private:
  DictationState(Kind kind, bool locked, std::string message)
      : kind_(kind), locked_(locked), message_(std::move(message)) {}
  Kind kind_ = Kind::idle;
  bool locked_ = false;
  std::string message_;
};

// The recorder. Called on the main executor; it calls onLevel there too. The controller calls
// stop() both for a finished and for a cancelled take (a cancelled take may be kept for undo)
// and never calls cancel().
class AudioRecording {
 public:
  virtual ~AudioRecording() = default;
  // The current input level (0 to 1), set by the controller once.
  std::function<void(float)> onLevel;
  virtual void start() = 0;
  virtual AudioBuffer stop() = 0;
  virtual void cancel() = 0;
};

// The recorder's optional ability to show a running take (found with dynamic_cast).
class AudioSnapshotting {
 public:
  virtual ~AudioSnapshotting() = default;
  virtual std::int64_t capturedSampleCount() const = 0;
  // The samples captured so far, oldest first, without disturbing the take.
  virtual AudioBuffer snapshot() = 0;
};

// The recogniser. Operations may run on other threads and resume the caller on its own
// executor. transcribe() may throw CancellationError when the awaiting task is cancelled.
class Transcriber {
 public:
  virtual ~Transcriber() = default;
  virtual Task<bool> isReady() = 0;
  // `progress` gets the fraction done (0 to 1), from any thread.
  virtual Task<void> prepare(std::function<void(double)> progress) = 0;
  virtual Task<Transcription> transcribe(AudioBuffer audio, DictationContext context) = 0;
};

// The recogniser's optional ability to work on a take while it is recorded. Never fails.
class IncrementalTranscribing {
 public:
  virtual ~IncrementalTranscribing() = default;
  // Returns the captured-sample count at which it wants the next snapshot, or absent for none.
  virtual Task<std::optional<std::int64_t>> prefetch(AudioBuffer audio, DictationContext context, int session) = 0;
  virtual Task<void> discardPrefetch(int session) = 0;
};

// The recogniser's optional ability to let its model go until it is next prepared or used.
class ModelUnloading {
 public:
  virtual ~ModelUnloading() = default;
  virtual Task<void> unload() = 0;
};

// Turns trimmed recognised text into the text to deliver; empty means nothing is left.
class TextCleaner {
 public:
  virtual ~TextCleaner() = default;
  virtual Task<std::string> clean(std::string text, DictationContext context) = 0;
};

// Where the text of a failed insertion goes instead, so that the user can paste it by hand
// into the target the insertion found.
enum class InsertionFallback {
  clipboard,          // the clipboard: Ctrl+V
  terminalClipboard,  // the clipboard, which a terminal pastes with Ctrl+Shift+V
  primarySelection,   // the primary selection as well, which xterm pastes with Shift+Insert
  nowhere,            // the target must never get the text (a password field): the clipboard stays the user's
};

// Delivers text into the focused field. CancellationError means the text may already have
// reached the target; any other error sends the text where fallback() says instead.
class TextInserting {
 public:
  virtual ~TextInserting() = default;
  virtual Task<void> insert(std::string text) = 0;
  // Asked right after insert() failed: where its text goes instead; right after
  // refusalOfFocused() gave null: where the paste of what has the focus now finds it.
  virtual InsertionFallback fallback() const { return InsertionFallback::clipboard; }
  // Asked in place of insert() when the focus left the target first: why what has the focus
  // now must not get the text even by hand (a password field: nothing is copied), else null
  // and the text goes where fallback() then says.
  virtual Task<std::exception_ptr> refusalOfFocused() { co_return nullptr; }
  // After insert() returned or threw: how the text went when that is not the usual paste
  // ("typed", and why), for the dictation's log line; empty otherwise.
  virtual std::string insertionNote() const { return {}; }
  // Asked right after insert() failed: when it stopped part-way, the part that was never sent
  // (what completes the text by hand); nothing when none of it reached the target.
  virtual std::optional<std::string> unsentRest() const { return std::nullopt; }
  // Asked right after insert() failed: whether it stopped part-way because the focus left the
  // target, or the target went; the unsent rest then goes where a lost focus puts the text.
  virtual bool lostTarget() const { return false; }
};

}  // namespace tovik
