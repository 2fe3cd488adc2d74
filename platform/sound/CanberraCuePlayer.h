#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "system/sound/SoundCues.h"

struct ca_context;

namespace tovik::sound {

// The player of the sound cues on libcanberra (which plays through the sound server): our own
// WAV files ("TovikStart.wav", "TovikStop.wav", "TovikCancel.wav" in the resource folder),
// or a sound of the freedesktop theme when a file is missing or unreadable. A cue still
// playing is cancelled and started again. Without a sound server nothing plays and nothing
// fails; the next cue tries again. Used on the cues' queue only.
class CanberraCuePlayer {
 public:
  explicit CanberraCuePlayer(std::filesystem::path soundFolder);
  ~CanberraCuePlayer();
  CanberraCuePlayer(const CanberraCuePlayer&) = delete;
  CanberraCuePlayer& operator=(const CanberraCuePlayer&) = delete;

  void play(SoundCues::Cue cue, float volume);

  static const char* resourceName(SoundCues::Cue cue);  // "TovikStart", …
  static const char* themeSound(SoundCues::Cue cue);    // the theme's stand-in
  // canberra's volume unit: decibels, 0 for full volume.
  static std::string decibels(float volume);

 private:
  bool ensureOpen();

  std::filesystem::path soundFolder_;
  ca_context* context_ = nullptr;
};

// Cues played by libcanberra on a serial queue of their own ("app.tovik.sound-cues").
std::unique_ptr<SoundCues> makeSystemSoundCues(bool isEnabled, float volume, std::filesystem::path soundFolder);

}  // namespace tovik::sound
