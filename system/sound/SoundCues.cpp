/*
 * play() claims a busy flag under a mutex and posts one task, which calls the output and then
 * clears the flag. The flag, mutex and output live in a block the task co-owns, so a queued cue
 * doesn't depend on this object's lifetime.
 */
#include "system/sound/SoundCues.h"

#include <utility>

namespace tovik {

SoundCues::SoundCues(bool isEnabled, float volume, Output output, std::shared_ptr<Executor> queue)
    : enabled_(isEnabled), volume_(volume), hand_(std::make_shared<Hand>()), queue_(std::move(queue)) {
  hand_->output = std::move(output);
}

void SoundCues::play(Cue cue) {
  if (!enabled_.load()) return;
  {
    std::lock_guard lock(hand_->mutex);
    if (hand_->busy) return;
    hand_->busy = true;
  }
  // Posted after the lock is released: the task takes the same mutex. Volume is read here, so
  // later changes miss this cue.
  queue_->post([hand = hand_, cue, volume = volume_.load()] {
    if (hand->output) hand->output(cue, volume);
    std::lock_guard lock(hand->mutex);
    hand->busy = false;
  });
}

bool SoundCues::isBusy() const {
  std::lock_guard lock(hand_->mutex);
  return hand_->busy;
}

const char* toString(SoundCues::Cue cue) {
  switch (cue) {
    case SoundCues::Cue::start: return "start";
    case SoundCues::Cue::stop: return "stop";
    case SoundCues::Cue::cancel: return "cancel";
  }
  return "start";
}

std::optional<SoundCues::Cue> cueFromString(std::string_view text) {
  for (auto cue : {SoundCues::Cue::start, SoundCues::Cue::stop, SoundCues::Cue::cancel}) {
    if (text == toString(cue)) return cue;
  }
  return std::nullopt;
}

}  // namespace tovik
