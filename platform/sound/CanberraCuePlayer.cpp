/*
 * Plays short cues through libcanberra at a given volume. The context is opened lazily by the
 * first audible cue and kept for later ones; when opening fails or the server disappears it is
 * destroyed and set to null, which makes the next cue open a new one. Nothing here locks, so calls
 * to play() have to come one at a time, which the serial queue passed along in makeSystemSoundCues
 * is there for.
 */
#include "platform/sound/CanberraCuePlayer.h"

#include <canberra.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/async/SerialQueue.h"

namespace tovik::sound {

CanberraCuePlayer::CanberraCuePlayer(std::filesystem::path soundFolder) : soundFolder_(std::move(soundFolder)) {}

CanberraCuePlayer::~CanberraCuePlayer() {
  if (context_) ca_context_destroy(context_);
}

const char* CanberraCuePlayer::resourceName(SoundCues::Cue cue) {
  switch (cue) {
    case SoundCues::Cue::start: return "TovikStart";
    case SoundCues::Cue::stop: return "TovikStop";
    case SoundCues::Cue::cancel: return "TovikCancel";
  }
  return "TovikStart";
}

const char* CanberraCuePlayer::themeSound(SoundCues::Cue cue) {
  switch (cue) {
    case SoundCues::Cue::start: return "audio-volume-change";
    case SoundCues::Cue::stop: return "message";
    case SoundCues::Cue::cancel: return "dialog-warning";
  }
  return "audio-volume-change";
}

std::string CanberraCuePlayer::decibels(float volume) {
  // Volumes above 1 are capped at full: 1.0 and 2.0 both give "0.00", while 0.5 gives "-6.02".
  const double linear = std::isfinite(volume) ? std::fmin(1.0, static_cast<double>(volume)) : 0.0;
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", 20.0 * std::log10(linear));
  return text;
}

bool CanberraCuePlayer::ensureOpen() {
  if (context_) return true;
  if (ca_context_create(&context_) != CA_SUCCESS) {
    context_ = nullptr;
    return false;
  }
  ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Tovik", CA_PROP_APPLICATION_ID, "app.tovik",
                          nullptr);
  if (ca_context_open(context_) != CA_SUCCESS) {
    // No sound server: silence now, a fresh attempt with the next cue.
    ca_context_destroy(context_);
    context_ = nullptr;
    return false;
  }
  return true;
}

void CanberraCuePlayer::play(SoundCues::Cue cue, float volume) {
  // Written as a negation so that NaN, for which every comparison is false, also counts as muted.
  if (!(volume > 0)) return;  // muted
  if (!ensureOpen()) return;
  // Each cue has its own id, so the cancel ends an earlier run of the same cue and leaves the
  // others sounding.
  const auto id = static_cast<std::uint32_t>(cue) + 1;
  ca_context_cancel(context_, id);

  ca_proplist* props = nullptr;
  if (ca_proplist_create(&props) != CA_SUCCESS) return;
  const auto file = soundFolder_ / (std::string(resourceName(cue)) + ".wav");
  // Opening the file tests that it can be read, not merely that it exists.
  if (std::ifstream(file, std::ios::binary).good()) {
    ca_proplist_sets(props, CA_PROP_MEDIA_FILENAME, file.c_str());
  } else {
    ca_proplist_sets(props, CA_PROP_EVENT_ID, themeSound(cue));
  }
  ca_proplist_sets(props, CA_PROP_MEDIA_ROLE, "event");
  ca_proplist_sets(props, CA_PROP_CANBERRA_VOLUME, decibels(volume).c_str());
  ca_proplist_sets(props, CA_PROP_CANBERRA_CACHE_CONTROL, "volatile");
  const int result = ca_context_play_full(context_, id, props, nullptr, nullptr);
  ca_proplist_destroy(props);
  // Only these two results discard the context; after other failures, such as a sound that cannot
  // be found, it stays open.
  if (result == CA_ERROR_DISCONNECTED || result == CA_ERROR_NOTAVAILABLE) {
    // The server went away under the context: start over with the next cue.
    ca_context_destroy(context_);
    context_ = nullptr;
  }
}

std::unique_ptr<SoundCues> makeSystemSoundCues(bool isEnabled, float volume, std::filesystem::path soundFolder) {
  auto player = std::make_shared<CanberraCuePlayer>(std::move(soundFolder));
  auto queue = std::make_shared<SerialQueue>(SoundCues::queueName);
  // The callback shares ownership of the player, which keeps it and its context alive as long as
  // the callback exists.
  return std::make_unique<SoundCues>(
      isEnabled, volume, [player](SoundCues::Cue cue, float v) { player->play(cue, v); }, std::move(queue));
}

}  // namespace tovik::sound
