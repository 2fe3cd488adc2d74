/*
 * Checks the decibel text made from a cue's volume, and that the sound files named for start, stop
 * and cancel exist on disk.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/sound/CanberraCuePlayer.h"

namespace tovik::sound {
namespace {

TEST(CanberraCuePlayer, VolumeGoesToCanberraInDecibels) {
  struct Case {
    float volume;
    const char* decibels;
  };
  // The expected text is 20·log10(volume) to two decimals, so 0.5 gives -6.02; 3.0 would be +9.54
  // but is held at 0.00.
  for (const Case c : {Case{1.0f, "0.00"}, Case{0.5f, "-6.02"}, Case{0.15f, "-16.48"}, Case{0.01f, "-40.00"},
                       Case{3.0f, "0.00"}}) {
    EXPECT_EQ(CanberraCuePlayer::decibels(c.volume), c.decibels) << c.volume;
  }
}

TEST(CanberraCuePlayer, EveryCueHasItsFileAndAThemeSound) {
  for (auto cue : {SoundCues::Cue::start, SoundCues::Cue::stop, SoundCues::Cue::cancel}) {
    const auto file = std::filesystem::path(TOVIK_SOUNDS_DIR) / (std::string(CanberraCuePlayer::resourceName(cue)) + ".wav");
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
    // Theme sounds are looked up in the system's folder, so the test needs the freedesktop sound
    // theme installed.
    const auto theme = std::filesystem::path("/usr/share/sounds/freedesktop/stereo") /
                       (std::string(CanberraCuePlayer::themeSound(cue)) + ".oga");
    EXPECT_TRUE(std::filesystem::is_regular_file(theme)) << theme;
  }
}

}  // namespace
}  // namespace tovik::sound
