/*
 * Plays cues through the real player and listens on the null sink's monitor to prove that sound
 * came out. SinkListener captures the monitor with a PulseCaptureHardware unit and keeps the
 * loudest sample heard, which the tests poll until it passes a threshold. The listener has to be
 * started before the cue is played, or the beginning would be lost.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/pulse/PulseCaptureHardware.h"
#include "platform/sound/CanberraCuePlayer.h"
#include "pulse/PulseTools.h"

namespace tovik::sound {
namespace {

using e2e::env;
using e2e::waitUntil;

// Listens on the null sink's monitor, where everything played on the desktop ends up.
class SinkListener {
 public:
  SinkListener() {
    const auto monitor = static_cast<std::uint32_t>(e2e::sourceIndex(env("TOVIK_DESKTOP_MONITOR")));
    const auto rate = hardware_.nominalSampleRate(monitor).value();
    // The format is taken from the server's own answers, since a direct unit refuses one that
    // differs from the source's.
    unit_ = hardware_.makeDirectUnit(monitor, CaptureFormat{rate, hardware_.inputChannels(monitor)});
    unit_->start();
  }
  // Empties the ring on each call but remembers the maximum, so a short cue is not missed between
  // polls: chunks peaking at 0.01, 0.06 and 0.02 leave 0.06.
  float peak() {
    for (float v : e2e::drain(unit_->ring())) peak_ = std::max(peak_, std::fabs(v));
    return peak_;
  }
  void reset() {
    // Drains what is already buffered; otherwise old sound would count towards the next peak.
    peak();
    peak_ = 0;
  }

 private:
  pulse::PulseCaptureHardware hardware_;
  std::unique_ptr<CaptureUnit> unit_;
  float peak_ = 0;
};

TEST(CanberraCuePlayer, ACueReachesTheSink) {
  SinkListener listener;
  CanberraCuePlayer player(TOVIK_SOUNDS_DIR);
  // Shows that the sink is quiet beforehand, so the later peak comes from the cue.
  EXPECT_LT(listener.peak(), 1e-3f);
  player.play(SoundCues::Cue::start, 1.0f);
  EXPECT_TRUE(waitUntil([&] { return listener.peak() > 0.05f; }));
  // Played again at once: the first is cut and started over, nothing fails.
  listener.reset();
  player.play(SoundCues::Cue::stop, 0.5f);
  player.play(SoundCues::Cue::stop, 0.5f);
  EXPECT_TRUE(waitUntil([&] { return listener.peak() > 0.02f; }));
}

TEST(CanberraCuePlayer, AMissingFileFallsBackToTheThemeSound) {
  SinkListener listener;
  // The folder does not exist, so a sound can only come from the fallback.
  CanberraCuePlayer player(std::filesystem::path(env("TOVIK_DESKTOP_ROOT")) / "no-sounds-here");
  player.play(SoundCues::Cue::cancel, 1.0f);
  EXPECT_TRUE(waitUntil([&] { return listener.peak() > 0.02f; }));
}

TEST(CanberraCuePlayer, SoundCuesOnTheirOwnQueueReachTheSink) {
  SinkListener listener;
  auto cues = makeSystemSoundCues(true, 1.0f, TOVIK_SOUNDS_DIR);
  cues->play(SoundCues::Cue::start);
  EXPECT_TRUE(waitUntil([&] { return listener.peak() > 0.05f; }));
  EXPECT_TRUE(waitUntil([&] { return !cues->isBusy(); }));
}

}  // namespace
}  // namespace tovik::sound
