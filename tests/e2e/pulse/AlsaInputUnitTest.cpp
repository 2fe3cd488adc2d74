/*
 * Captures a tone from a PulseAudio source through the ALSA unit that the hardware layer hands out
 * as its fallback, and follows that unit through start, stop, restart and disposal. The sound is
 * judged by its power at chosen frequencies. The remaining tests stay at the entrance: bad sources
 * must end in a device selection failure, and only plain source names may become PCM names.
 */
#include <gtest/gtest.h>

#include "audio/CaptureErrors.h"
#include "platform/alsa/AlsaInputUnit.h"
#include "platform/pulse/PulseCaptureHardware.h"
#include "pulse/PulseTools.h"

namespace tovik::alsa {
namespace {

using e2e::sourceIndex;
using e2e::waitUntil;

TEST(AlsaInputUnit, CapturesTheSameSourceAsTheDirectUnit) {
  e2e::ToneMicrophone tone("mic48", 1000);
  const auto mic = static_cast<std::uint32_t>(sourceIndex("mic48"));
  pulse::PulseCaptureHardware hardware;
  auto unit = hardware.makeFallbackUnit(mic, CaptureFormat{48000, 2});
  EXPECT_EQ(unit->device(), mic);
  EXPECT_EQ(unit->deviceFormat(), (CaptureFormat{48000, 2}));
  EXPECT_EQ(unit->format(), (CaptureFormat{48000, 2}));
  // The ring counts mixed mono samples, one per stereo frame, so 4 * 48000 = 192000 of them hold
  // four seconds.
  EXPECT_EQ(unit->ring().capacity(), 4 * 48000);
  unit->start();
  // Interleaved stereo periods are mixed, not dropped.
  ASSERT_TRUE(waitUntil([&] { return unit->ring().unread() >= 24000; }));
  auto samples = e2e::drain(unit->ring());
  // Drops the first 100 ms (4800 / 48000) so the onset does not blur the measurement; the wait for
  // 24000 samples keeps the erase in range.
  samples.erase(samples.begin(), samples.begin() + 4800);
  const double at1k = e2e::powerAt(samples, 1000, 48000);
  EXPECT_GT(at1k, 1e-4);
  EXPECT_GT(at1k, 100 * e2e::powerAt(samples, 700, 48000));
  unit->stop();
  // Paused, then running again.
  const auto before = unit->ring().counters().totalWritten;
  unit->start();
  EXPECT_TRUE(waitUntil([&] { return unit->ring().counters().totalWritten > before; }));
  unit->dispose();
  unit->dispose();
  unit->stop();
  EXPECT_EQ(e2e::captureCode([&] { unit->start(); }), "engine.deviceSelection");
}

TEST(AlsaInputUnit, AnUnknownOrUnsafeSourceIsADeviceSelectionFailure) {
  EXPECT_EQ(e2e::captureCode([] { AlsaInputUnit(1, "no_such_source", CaptureFormat{48000, 2}); }), "engine.deviceSelection");
  // The quote inside this name would close the DEVICE argument early and open a second one.
  EXPECT_EQ(e2e::captureCode([] { AlsaInputUnit(1, "vmic\" DEVICE=\"x", CaptureFormat{48000, 2}); }),
            "engine.deviceSelection");
  pulse::PulseCaptureHardware hardware;
  EXPECT_EQ(e2e::captureCode([&] { hardware.makeFallbackUnit(4000000, CaptureFormat{48000, 2}); }), "engine.deviceSelection");
}

TEST(AlsaInputUnit, PcmNamesQuoteOnlyPlainSourceNames) {
  EXPECT_EQ(AlsaInputUnit::pcmName("alsa_input.pci-0000_00_1f.3.analog-stereo"),
            "pulse:DEVICE=\"alsa_input.pci-0000_00_1f.3.analog-stereo\"");
  EXPECT_EQ(AlsaInputUnit::pcmName("bluez_source.00:11:22:33:44:55.a2dp_source"),
            "pulse:DEVICE=\"bluez_source.00:11:22:33:44:55.a2dp_source\"");
  for (const char* unsafe : {"", "a\"b", "a\\b", "a b", "a}b", "a\nb", "a'b"}) {
    EXPECT_FALSE(AlsaInputUnit::pcmName(unsafe).has_value()) << unsafe;
  }
}

}  // namespace
}  // namespace tovik::alsa
