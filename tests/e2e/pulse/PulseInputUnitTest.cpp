/*
 * Checks capture units against real PulseAudio sources: the samples they deliver, the formats and
 * sources they refuse, and how they stop, dispose and die. A test finds a source's index by name,
 * has PulseCaptureHardware build a unit for it, starts the unit and polls its ring, which fills in
 * the background. The format asked for must equal the source's own. Failures are compared as code
 * strings through captureCode.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

#include "audio/CaptureErrors.h"
#include "platform/pulse/PulseCaptureHardware.h"
#include "platform/pulse/PulseInputUnit.h"
#include "pulse/PulseTools.h"

namespace tovik::pulse {
namespace {

using e2e::env;
using e2e::PulseModule;
using e2e::sourceIndex;
using e2e::waitUntil;

TEST(PulseInputUnit, CapturesAToneAtTheSourcesOwnFormat) {
  e2e::ToneMicrophone tone("mic48", 1000);
  const auto mic = static_cast<std::uint32_t>(sourceIndex("mic48"));
  PulseCaptureHardware hardware;
  ASSERT_EQ(hardware.nominalSampleRate(mic), 48000.0);
  ASSERT_EQ(hardware.inputChannels(mic), 2);
  auto unit = hardware.makeDirectUnit(mic, CaptureFormat{48000, 2});
  EXPECT_EQ(unit->format(), (CaptureFormat{48000, 2}));
  // Room for four seconds: 192000 samples at 48 kHz.
  EXPECT_EQ(unit->ring().capacity(), 4 * 48000);
  unit->start();
  // Half a second of sound, so 19200 samples or more remain after the first 4800 are dropped
  // below.
  ASSERT_TRUE(waitUntil([&] { return unit->ring().unread() >= 24000; }));
  auto samples = e2e::drain(unit->ring());
  samples.erase(samples.begin(), samples.begin() + 4800);  // past any start-up fade
  // The ring holds one value per frame although the source is stereo. Interleaved equal channels
  // read at this rate would show the tone at 500 Hz instead.
  const double at1k = e2e::powerAt(samples, 1000, 48000);
  // A floor, so that the ratios below do not compare mere noise. powerAt gives about a quarter of
  // the squared amplitude for a sine, so 1e-4 stands for an amplitude of 0.02.
  EXPECT_GT(at1k, 1e-4);
  EXPECT_GT(at1k, 100 * e2e::powerAt(samples, 700, 48000));
  EXPECT_GT(at1k, 100 * e2e::powerAt(samples, 1400, 48000));
  // Corked, then running again.
  unit->stop();
  // The running total is compared, not unread(), so samples left from before the stop cannot pass
  // for new ones.
  const auto before = unit->ring().counters().totalWritten;
  unit->start();
  EXPECT_TRUE(waitUntil([&] { return unit->ring().counters().totalWritten > before; }));
  unit->dispose();
  EXPECT_EQ(unit->ring().counters().renderErrors, 0);
}

TEST(PulseInputUnit, DeliversTheFifoMicrophonesSamplesExactly) {
  const auto mic = static_cast<std::uint32_t>(sourceIndex(env("TOVIK_DESKTOP_FIFO_MIC")));
  PulseCaptureHardware hardware;
  // The source's own rate and channel count, so no resampling or mixing can alter the samples.
  auto unit = hardware.makeDirectUnit(mic, CaptureFormat{16000, 1});
  // Started before the pattern is written, so that its beginning is not missed.
  unit->start();
  std::vector<std::int16_t> pattern(8000);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    // Values stay between -30000 and 29999 and so fit 16 bits. Setting the lowest bit makes them
    // odd, hence never zero like silence: the first three are -29999, -22081 and -14161.
    pattern[i] = static_cast<std::int16_t>((static_cast<int>((i * 7919) % 60000) - 30000) | 1);
  }
  const int fifo = ::open(env("TOVIK_DESKTOP_MIC_FIFO").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fifo, 0);
  ASSERT_EQ(::write(fifo, pattern.data(), pattern.size() * 2), static_cast<ssize_t>(pattern.size() * 2));
  ::close(fifo);
  std::vector<float> captured;
  // Dividing a 16-bit value by a power of two is exact in a float, which is why the samples can be
  // compared with ==.
  const auto first = static_cast<float>(pattern[0]) / 32768.0f;
  std::size_t start = 0;
  ASSERT_TRUE(waitUntil([&] {
    auto more = e2e::drain(unit->ring());
    captured.insert(captured.end(), more.begin(), more.end());
    // Searches from the beginning on each poll. When the first value is not there yet, start ends
    // at captured.size(), the condition below is false and the wait goes on.
    for (start = 0; start < captured.size() && captured[start] != first; ++start) {
    }
    return captured.size() >= start + pattern.size();
  }));
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    ASSERT_EQ(captured[start + i], static_cast<float>(pattern[i]) / 32768.0f) << "sample " << i;
  }
}

TEST(PulseInputUnit, RefusesAnUnusableOrDifferentFormatBeforeAnyStreamExists) {
  e2e::ToneMicrophone tone("mic48");
  const auto mic = static_cast<std::uint32_t>(sourceIndex("mic48"));
  PulseCaptureHardware hardware;
  // Two rates and two channel counts outside the accepted range, then two ordinary formats that
  // differ from the source's 48000 Hz stereo.
  for (const CaptureFormat format : {CaptureFormat{7999, 2}, CaptureFormat{768001, 2}, CaptureFormat{48000, 0},
                                     CaptureFormat{48000, 65}, CaptureFormat{44100, 2}, CaptureFormat{48000, 1}}) {
    EXPECT_EQ(e2e::captureCode([&] { hardware.makeDirectUnit(mic, format); }), "hal.formatMismatch") << format.label();
  }
  EXPECT_EQ(e2e::clientSourceOutputs(), 0);
}

TEST(PulseInputUnit, AnUnknownSourceFailsAtTheDeviceStep) {
  PulseCaptureHardware hardware;
  // The format is acceptable, so it is the lookup that fails. PA_ERR_NOENTITY is 5, giving
  // "hal.device.-5".
  EXPECT_EQ(e2e::captureCode([&] { hardware.makeDirectUnit(4000000, CaptureFormat{48000, 2}); }),
            "hal.device." + std::to_string(-PA_ERR_NOENTITY));
}

TEST(PulseInputUnit, StartAfterDisposeFailsAndStopAndDisposeStayQuiet) {
  e2e::ToneMicrophone tone("mic48");
  const auto mic = static_cast<std::uint32_t>(sourceIndex("mic48"));
  PulseCaptureHardware hardware;
  auto unit = hardware.makeDirectUnit(mic, CaptureFormat{48000, 2});
  unit->dispose();
  // A repeated dispose, and a stop after it, must not throw; only start reports the state, as
  // "hal.start.-15".
  unit->dispose();
  unit->stop();
  EXPECT_EQ(e2e::captureCode([&] { unit->start(); }), "hal.start." + std::to_string(-PA_ERR_BADSTATE));
}

TEST(PulseInputUnit, UnitsBuiltAndDisposedWhileAudioFlowsLeaveNoCallbackBehind) {
  e2e::ToneMicrophone tone("mic48", 440);
  const auto mic = static_cast<std::uint32_t>(sourceIndex("mic48"));
  PulseCaptureHardware hardware;
  std::int64_t delivered = 0;
  // The remainders mix the ways a unit can end. Unit 0 delivers audio, is stopped and then
  // destroyed; unit 9 is a fallback destroyed while running, with neither stop nor dispose.
  for (int i = 0; i < 40; ++i) {
    // Every fifth unit is the fallback, whose reader thread must be gone as well.
    auto unit = i % 5 == 4 ? hardware.makeFallbackUnit(mic, CaptureFormat{48000, 2})
                           : hardware.makeDirectUnit(mic, CaptureFormat{48000, 2});
    unit->start();
    if (i % 4 == 0) {
      ASSERT_TRUE(waitUntil([&] { return unit->ring().unread() > 0; }));
    }
    delivered += unit->ring().counters().totalWritten;
    if (i % 2 == 0) unit->stop();
    if (i % 3 != 0) unit->dispose();  // the others are only destroyed
  }
  EXPECT_GT(delivered, 0);
  // Awaited, because the server may drop the last stream a little after the unit is gone.
  EXPECT_TRUE(waitUntil([] { return e2e::clientSourceOutputs() == 0; }));
}

}  // namespace
}  // namespace tovik::pulse
