#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "core/async/Executor.h"

namespace tovik {

// The short sounds that mark the start, the stop and the cancellation of a recording.
//
// play() returns at once: the player (`Output`) runs on the cues' own serial queue. A cue
// asked for while the previous one is still being handed to the player is dropped, not
// queued; the player returns as soon as the sound has started, so only that short hand-over
// is busy, not the length of the sound.
class SoundCues {
 public:
  enum class Cue { start, stop, cancel };
  // Called on the queue; `volume` is linear, 0 to 1.
  using Output = std::function<void(Cue cue, float volume)>;

  static constexpr const char* queueName = "app.tovik.sound-cues";

  // `queue` runs the output: a SerialQueue named `queueName` in the program.
  SoundCues(bool isEnabled, float volume, Output output, std::shared_ptr<Executor> queue);
  SoundCues(const SoundCues&) = delete;
  SoundCues& operator=(const SoundCues&) = delete;

  bool isEnabled() const { return enabled_.load(); }
  void setEnabled(bool enabled) { enabled_.store(enabled); }
  // Takes effect from the next accepted cue.
  float volume() const { return volume_.load(); }
  void setVolume(float volume) { volume_.store(volume); }

  void play(Cue cue);
  // A cue has been accepted and its output call has not returned yet.
  bool isBusy() const;

 private:
  struct Hand {
    Output output;
    mutable std::mutex mutex;
    bool busy = false;
  };
  std::atomic<bool> enabled_;
  std::atomic<float> volume_;
  std::shared_ptr<Hand> hand_;
  std::shared_ptr<Executor> queue_;
};

// "start", "stop", "cancel".
const char* toString(SoundCues::Cue cue);
std::optional<SoundCues::Cue> cueFromString(std::string_view text);

}  // namespace tovik
