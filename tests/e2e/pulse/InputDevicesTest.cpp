/*
 * Checks the listing of microphones and the reports of device changes against a live PulseAudio
 * server, which the tests alter through pactl. Queries go straight to the server, while changes
 * reach a ChangeRecorder on its own thread, so queries are asserted directly and changes are
 * awaited with waitUntil. The server and its default source are shared between the tests, so a
 * test that depends on a certain default sets it first. Observations are declared after the
 * recorder whose handler they hold, so they are destroyed before it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "core/async/Executor.h"
#include "platform/pulse/AudioInputDevices.h"
#include "platform/pulse/PulseCaptureHardware.h"
#include "pulse/PulseTools.h"

namespace tovik::pulse {
namespace {

using e2e::env;
using e2e::PulseModule;
using e2e::sourceIndex;
using e2e::waitUntil;

// Takes a fresh list on each call, so the answer follows the server at that moment and can flip
// within one test.
bool listed(const std::string& uid) {
  const auto devices = AudioInputDevices::list();
  return std::any_of(devices.begin(), devices.end(), [&](const AudioInputDevice& d) { return d.uid == uid; });
}

TEST(InputDevices, ListsTheHarnessMicrophonesWithTheDefaultFirstAndNoMonitor) {
  const auto devices = AudioInputDevices::list();
  ASSERT_GE(devices.size(), 2u);
  EXPECT_EQ(devices[0].uid, env("TOVIK_DESKTOP_MIC"));
  EXPECT_EQ(devices[0].name, "VirtualMic");
  EXPECT_TRUE(devices[0].isDefault);
  EXPECT_EQ(devices[0].transport, AudioInputDevice::Transport::other);
  // The id is the number pactl prints in the first column for the same source, so ids from the
  // list can be passed to the hardware calls below.
  EXPECT_EQ(static_cast<long>(devices[0].id), sourceIndex(env("TOVIK_DESKTOP_MIC")));
  EXPECT_TRUE(listed(env("TOVIK_DESKTOP_FIFO_MIC")));
  EXPECT_FALSE(listed(env("TOVIK_DESKTOP_MONITOR")));
  EXPECT_EQ(AudioInputDevices::defaultInputDeviceID(), devices[0].id);
  EXPECT_EQ(AudioInputDevices::device(env("TOVIK_DESKTOP_FIFO_MIC"))->uid, env("TOVIK_DESKTOP_FIFO_MIC"));
  EXPECT_FALSE(AudioInputDevices::device("VMIC").has_value());

  PulseCaptureHardware hardware;
  EXPECT_EQ(hardware.kind(devices[0].id), "virtual");
  // An index that belongs to no source gives a plain answer from these three queries, not an
  // exception.
  EXPECT_EQ(hardware.kind(4000000), "unknown");
  EXPECT_FALSE(hardware.isAlive(4000000));
  EXPECT_FALSE(hardware.nominalSampleRate(4000000).has_value());
}

TEST(InputDevices, AMonitorAsTheDefaultMeansNoDefaultInput) {
  // run throws when pactl exits with an error, so the checks below are reached only once the
  // server has accepted the monitor as its default.
  e2e::run("pactl set-default-source " + env("TOVIK_DESKTOP_MONITOR"));
  EXPECT_FALSE(AudioInputDevices::defaultInputDeviceID().has_value());
  const auto devices = AudioInputDevices::list();
  EXPECT_TRUE(std::none_of(devices.begin(), devices.end(), [](const auto& d) { return d.isDefault; }));
}

TEST(InputDevices, ALoadedSourceAppearsAndLeavesWithObservedListChanges) {
  PulseCaptureHardware hardware;
  e2e::ChangeRecorder recorder;
  auto observation = hardware.observeSystem(recorder.executor(), recorder.handler());
  {
    // The inner block bounds the source's life: leaving it unloads the module, which is the
    // removal checked below.
    PulseModule sine("module-sine-source source_name=plugged rate=48000 frequency=440");
    EXPECT_TRUE(listed("plugged"));
    EXPECT_TRUE(waitUntil([&] { return recorder.saw(CaptureChange::devices); }));
    // Without this the report of the arrival would already satisfy the wait for the removal.
    recorder.clear();
  }
  EXPECT_FALSE(listed("plugged"));
  EXPECT_TRUE(waitUntil([&] { return recorder.saw(CaptureChange::devices); }));
  EXPECT_FALSE(recorder.saw(CaptureChange::defaultInput));
}

TEST(InputDevices, ADefaultSourceChangeIsObservedOnlyWhenTheDefaultReallyChanges) {
  PulseCaptureHardware hardware;
  const auto mic = static_cast<std::uint32_t>(sourceIndex(env("TOVIK_DESKTOP_MIC")));
  // An earlier test may have left another default. It is set and awaited before the observation
  // starts, so that this switch is not itself recorded.
  e2e::run("pactl set-default-source " + env("TOVIK_DESKTOP_MIC"));
  ASSERT_TRUE(waitUntil([&] { return hardware.defaultInputDevice() == mic; }));
  e2e::ChangeRecorder recorder;
  auto observation = hardware.observeSystem(recorder.executor(), recorder.handler());
  // Setting the default it already has changes nothing.
  e2e::run("pactl set-default-source " + env("TOVIK_DESKTOP_MIC"));
  e2e::run("pactl set-default-source " + env("TOVIK_DESKTOP_FIFO_MIC"));
  ASSERT_TRUE(waitUntil([&] { return recorder.saw(CaptureChange::defaultInput); }));
  // Comparing the whole list also covers the repeated setting: it must add no entry and the real
  // switch exactly one. A report for the first command would make two.
  EXPECT_EQ(recorder.changes(), std::vector<CaptureChange>{CaptureChange::defaultInput});
  EXPECT_EQ(hardware.defaultInputDevice(), static_cast<std::uint32_t>(sourceIndex(env("TOVIK_DESKTOP_FIFO_MIC"))));
  EXPECT_EQ(AudioInputDevices::list().at(0).uid, env("TOVIK_DESKTOP_FIFO_MIC"));
}

TEST(InputDevices, TheBoundSourceGoneIsObservedButItsVolumeIsNot) {
  PulseCaptureHardware hardware;
  e2e::ChangeRecorder recorder;
  PulseModule sine("module-sine-source source_name=bound rate=48000 frequency=440");
  const auto index = static_cast<std::uint32_t>(sourceIndex("bound"));
  auto observation = hardware.observeDevice(index, recorder.executor(), recorder.handler());
  e2e::run("pactl set-source-volume bound 50%");
  e2e::run("pactl set-source-mute bound 1");
  // A query answered after the volume change's report was heard: it arrives in order.
  ASSERT_TRUE(hardware.isAlive(index));
  // Unloaded by hand while the observation is still active; the destructor then finds the index
  // cleared and does nothing.
  sine.unload();
  ASSERT_TRUE(waitUntil([&] { return recorder.saw(CaptureChange::boundDevice); }));
  // Volume and mute alter the source without removing it, so a report for either would stand here
  // as an extra entry.
  EXPECT_EQ(recorder.changes(), std::vector<CaptureChange>{CaptureChange::boundDevice});
}

TEST(InputDevices, NoHandlerCallArrivesAfterCancel) {
  PulseCaptureHardware hardware;
  e2e::ChangeRecorder recorder;
  auto observation = hardware.observeSystem(recorder.executor(), recorder.handler());
  observation->cancel();
  // A second cancel must be harmless.
  observation->cancel();
  PulseModule sine("module-sine-source source_name=late rate=48000 frequency=440");
  // A second observation made after the first was cancelled hears the same change.
  e2e::ChangeRecorder witness;
  auto other = hardware.observeSystem(witness.executor(), witness.handler());
  sine.unload();
  ASSERT_TRUE(waitUntil([&] { return witness.saw(CaptureChange::devices); }));
  // Cancelled while the witness, whose handler it calls, still exists.
  other->cancel();
  // An empty list means something only because the witness has already heard the removal; checked
  // earlier, it might merely be too soon.
  EXPECT_TRUE(recorder.changes().empty());
}

}  // namespace
}  // namespace tovik::pulse
