// The microphones through the real backend in virtual time, over a fake device list: the
// options the settings page lists, the debounced listing off the main executor, the input
// device pinned (never during a take), a picked device that vanishes, the lid, and a device
// that cannot be selected.
#include <limits>

#include "tests/app/backend/RealBackendFixture.h"

namespace tovik::app::testing {
namespace {

using Kind = DictationState::Kind;
using Transport = AudioInputDevice::Transport;

// The first field is the number that resolutions and recorder->selected hold, the second the uid
// that a setting stores. An expected 1 or 2 below therefore means the built-in or the USB
// microphone.
const AudioInputDevice kBuiltIn{1, "alsa_input.pci-analog", "Built-in Audio", true, Transport::builtIn};
const AudioInputDevice kUSB{2, "usb-1", "USB Mic", false, Transport::other};
const AudioInputDevice kHeadset{3, "bluez-1", "Headset", false, Transport::bluetooth};

const std::string kGone = "I Microphone: the picked one is gone, back to the built-in one";

class RealBackendMicrophones : public BackendTest {
 protected:
  // Taking the lines drops those of the start itself, so tests that check them call world.launch
  // directly. The device list has to be set before this call.
  void launch(const std::function<void(AppSettings&)>& edit = {}) {
    world.launch(edit);
    world.takeLines();
  }
  // The device observer's notification, and the debounced listing 0.25 s later.
  void devicesChange(std::vector<AudioInputDevice> devices) {
    world.devices = std::move(devices);
    world.devicesChanged();
    world.clock.advance(RealBackend::microphoneRefreshDelay);
    world.runDevices();
  }
  // Moves in steps of 0.05 s and runs the device queue after each, so a listing lands close to its
  // own virtual time instead of at the end. The 1e-9 absorbs rounding in the sum: 0.3 gives six
  // steps, not a seventh, while 0.12 would be rounded up to three.
  void advance(double seconds) {
    for (double spent = 0; spent < seconds - 1e-9; spent += 0.05) {
      world.clock.advance(0.05);
      world.runDevices();
    }
  }
  std::vector<std::string> optionNames() {
    std::vector<std::string> names;
    for (const MicrophoneOption& option : world.model->microphones.get()) names.push_back(option.name + " " + option.uid);
    return names;
  }
  MicrophoneSetting picked() { return world.model->settings.get().microphone; }
};

TEST_F(RealBackendMicrophones, TheOptionsAreTheExternalDevicesByNameNumbersByValueEqualNamesInTheirOrder) {
  world.devices = {kBuiltIn};
  launch();
  EXPECT_TRUE(world.model->microphones.get().empty()) << "the built-in microphone alone: nothing to choose";

  // Upper and lower case compare as equal, and 2 comes before 10, though as text "mic 10" would
  // sort before "mic 2". The two microphones called 2 stay in list order, c before a, which
  // sorting by uid would reverse.
  devicesChange({kBuiltIn, {4, "b", "mic 10", false, Transport::other}, {5, "c", "Mic 2", false, Transport::other},
                 {6, "a", "mic 2", false, Transport::other}, kHeadset});
  EXPECT_EQ(optionNames(), (std::vector<std::string>{"Headset bluez-1", "Mic 2 c", "mic 2 a", "mic 10 b"}));
}

// The settings page offers the machine's own microphone only while a built-in input is listed;
// without one the built-in choice records from the system's input.
TEST_F(RealBackendMicrophones, TheStateSaysWhetherABuiltInInputIsListed) {
  world.devices = {kUSB};
  launch();
  EXPECT_FALSE(world.model->builtInMicrophone.get());
  EXPECT_EQ(picked(), MicrophoneSetting::mac());
  // No number means the recorder is left on the system's input. The setting itself stays as it is;
  // what changes below is its resolution, to device 1 once the built-in input is listed.
  EXPECT_EQ(world.backend->microphone(),
            (MicrophoneChoice::Resolution{std::nullopt, MicrophoneChoice::Source::systemDefault}));

  devicesChange({kUSB, kBuiltIn});
  EXPECT_TRUE(world.model->builtInMicrophone.get());
  EXPECT_EQ(world.backend->microphone(), (MicrophoneChoice::Resolution{1, MicrophoneChoice::Source::builtIn}));
  devicesChange({kUSB, kHeadset});
  EXPECT_FALSE(world.model->builtInMicrophone.get());
}

TEST_F(RealBackendMicrophones, ABurstOfNotificationsGivesOneListingAfterTheLast) {
  world.devices = {kBuiltIn};
  launch();
  const int listings = world.listings;
  // Notifications fall at 0, 0.1 and 0.2 s and the loop ends at 0.3 s. A delay that was not
  // restarted would list at 0.25 s, inside the loop; restarted by the last one it runs out at 0.45
  // s, between the checks at 0.4 and 0.6 s.
  for (int n = 0; n < 3; ++n) {
    world.devicesChanged();
    world.clock.advance(0.1);
    world.runDevices();
  }
  EXPECT_EQ(world.listings, listings) << "0.1 s after the last";
  advance(0.1);
  EXPECT_EQ(world.listings, listings) << "0.2 s after the last";
  advance(0.2);
  EXPECT_EQ(world.listings, listings + 1);
  advance(2);
  EXPECT_EQ(world.listings, listings + 1);
}

TEST_F(RealBackendMicrophones, ARefreshCancelledWhileItListsEndsThereAndItsListIsNeverShown) {
  world.devices = {kBuiltIn};
  launch();
  std::vector<std::vector<MicrophoneOption>> shown;
  // The watcher gets later changes, not the value held when it subscribes; the check for an empty
  // record below relies on that.
  const Subscription watch =
      world.model->microphones.subscribe([&](const std::vector<MicrophoneOption>& options) { shown.push_back(options); });

  world.devices = {kBuiltIn, kUSB};
  world.devicesChanged();
  world.clock.advance(RealBackend::microphoneRefreshDelay);
  // Running the device queue alone leaves the finished list waiting for the main executor. The
  // second notification arrives in that gap, and the drain after it must drop the list with the
  // USB microphone.
  ASSERT_GT(world.deviceQueue->runUntilIdle(), 0u) << "the first refresh lists, off the main executor";
  world.devices = {kBuiltIn, kHeadset};
  world.devicesChanged();  // before the first has come back with its list
  world.executor.runUntilIdle();
  EXPECT_TRUE(shown.empty());

  world.clock.advance(RealBackend::microphoneRefreshDelay);
  world.runDevices();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (std::vector<MicrophoneOption>{{"bluez-1", "Headset"}}));
}

TEST_F(RealBackendMicrophones, AChangeDuringARecordingIsAppliedAfterItAndTheSameResolutionIsLoggedOnce) {
  world.devices = {kBuiltIn, kUSB};
  world.launch();
  EXPECT_TRUE(world.logged("I Microphone: builtIn (system input: builtIn)")) << ::testing::PrintToString(world.lines);
  EXPECT_EQ(world.recorder->selected, std::vector<std::optional<std::uint32_t>>{1});
  world.takeLines();

  world.key(true);
  ASSERT_EQ(world.state(), Kind::recording);
  // The USB microphone becomes the system's input: the Mac's setting then follows the system.
  AudioInputDevice usbDefault = kUSB;
  // Both flags change, so the list still names a single system input. The built-in microphone
  // stays listed, yet the setting stops resolving to it once it is no longer the system's input.
  usbDefault.isDefault = true;
  AudioInputDevice builtIn = kBuiltIn;
  builtIn.isDefault = false;
  devicesChange({usbDefault, builtIn});
  EXPECT_EQ(world.recorder->selected.size(), 1u) << "never switched during a take";
  world.clock.advance(1);
  world.key(false);
  advance(0.3);
  EXPECT_EQ(world.recorder->selected, (std::vector<std::optional<std::uint32_t>>{1, std::nullopt}));
  EXPECT_EQ(world.backend->microphone(),
            (MicrophoneChoice::Resolution{std::nullopt, MicrophoneChoice::Source::systemDefault}));

  // The same list again resolves to the same answer, so the checks below expect neither a second
  // log line nor a third selection.
  devicesChange({usbDefault, builtIn});
  ASSERT_TRUE(world.runUntil([&] { return world.state() == Kind::idle; }));
  EXPECT_EQ(world.count("I Microphone: systemDefault (system input: other)"), 1u) << ::testing::PrintToString(world.lines);
  EXPECT_EQ(world.recorder->selected.size(), 2u);
}

TEST_F(RealBackendMicrophones, APickedDeviceGoneForMoreThanFiveSecondsGivesBackTheMacsMicrophone) {
  struct Case {
    const char* name;
    double back;  // when the device comes back, seconds after it went (infinity: never)
    std::optional<MicrophoneSetting> changedAt2s;
    MicrophoneSetting after;
    bool line;
  };
  const MicrophoneSetting usb = MicrophoneSetting::device("usb-1", "USB Mic");
  // This uid is in no device list, so the third case shows that a reset started for the lost USB
  // microphone leaves another pick in place even when that one is missing too.
  const MicrophoneSetting other = MicrophoneSetting::device("usb-9", "Other Mic");
  const double never = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {"back after 3 s", 3, std::nullopt, usb, false},
      {"gone for good", never, std::nullopt, MicrophoneSetting::mac(), true},
      {"another device picked meanwhile", never, other, other, false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BackendWorld w;
    w.installModel(ModelCatalog::defaultModelID);
    w.front = FrontmostApp{"Editor", "editor", kEditorPid};
    w.devices = {kBuiltIn, kUSB};
    w.launch([&](AppSettings& settings) { settings.microphone = usb; });
    ASSERT_EQ(w.backend->microphone(), (MicrophoneChoice::Resolution{2, MicrophoneChoice::Source::chosen}));
    w.takeLines();

    w.devices = {kBuiltIn};
    w.devicesChanged();
    double elapsed = 0;
    bool changed = false;
    while (elapsed < 12) {
      // The size check makes the device return once. With infinity the first condition cannot
      // hold, so the device stays away; the 1e-9 keeps a sum of 0.05 s steps from missing the 3 s
      // mark by a rounding error.
      if (elapsed >= test.back - 1e-9 && w.devices.size() == 1) {
        w.devices = {kBuiltIn, kUSB};
        w.devicesChanged();
      }
      if (test.changedAt2s && !changed && elapsed >= 2 - 1e-9) {
        changed = true;
        w.model->settings.edit([&](AppSettings& settings) { settings.microphone = *test.changedAt2s; });
      }
      w.clock.advance(0.05);
      w.runDevices();
      elapsed += 0.05;
      // Both windows keep clear of the edges. A change takes 0.25 s to be listed, so the device
      // back at 3 s is noticed around 3.25 s, before the second window opens, and that window
      // closes before the five seconds are up. In the third case the reset stays pending after the
      // new pick.
      if (elapsed > 1 && elapsed < 2.9) {
        EXPECT_TRUE(w.backend->microphoneResetPending()) << elapsed;
      }
      if (elapsed > 3.5 && elapsed < 4.9) {
        EXPECT_EQ(w.backend->microphoneResetPending(), test.back == never) << elapsed;
      }
    }
    EXPECT_EQ(w.model->settings.get().microphone, test.after);
    EXPECT_EQ(w.logged(kGone), test.line) << ::testing::PrintToString(w.lines);
    EXPECT_FALSE(w.backend->microphoneResetPending());
  }
}

TEST_F(RealBackendMicrophones, WithTheLidClosedTheMacsMicrophoneFollowsTheSystemInput) {
  // The built-in microphone is listed and is the system's input, which with the lid open gives
  // device 1. The closed lid is what turns the answer into the system's input.
  world.devices = {kBuiltIn, kUSB};
  world.lidClosed = true;
  world.launch();
  EXPECT_TRUE(world.logged("I Microphone: systemDefault (system input: builtIn)")) << ::testing::PrintToString(world.lines);
  EXPECT_EQ(world.recorder->selected, std::vector<std::optional<std::uint32_t>>{std::nullopt});
}

TEST_F(RealBackendMicrophones, ADeviceThatCannotBeSelectedIsLoggedAndTheSystemInputFollowedUntilTheResolutionChanges) {
  world.devices = {kBuiltIn, kUSB};
  world.launch([](AppSettings& settings) { settings.microphone = MicrophoneSetting::device("usb-1", "USB Mic"); });
  world.takeLines();
  // Device 2 was the choice at the launch and starts failing now. The detour over the built-in
  // microphone is needed because an unchanged resolution is not applied again.
  world.recorder->unusable = {2};
  world.recorder->selected.clear();

  world.model->settings.edit([](AppSettings& settings) { settings.microphone = MicrophoneSetting::mac(); });
  advance(0.3);
  world.model->settings.edit([](AppSettings& settings) {
    settings.microphone = MicrophoneSetting::device("usb-1", "USB Mic");
  });
  advance(0.3);
  EXPECT_EQ(world.takeLines(), (std::vector<std::string>{
                                   "I Microphone: builtIn (system input: builtIn)",
                                   "E Microphone: chosen not usable (RecorderError.noInputDevice), following the system input",
                               }));
  // The refused attempt is recorded too: 1 for the built-in one, 2 refused, then no number for the
  // fallback.
  EXPECT_EQ(world.recorder->selected, (std::vector<std::optional<std::uint32_t>>{1, 2, std::nullopt}));
  EXPECT_EQ(world.backend->microphone(),
            (MicrophoneChoice::Resolution{std::nullopt, MicrophoneChoice::Source::systemDefault}));

  devicesChange({kBuiltIn, kUSB, kHeadset});
  EXPECT_TRUE(world.takeLines().empty()) << "the failing device is not tried again for the same resolution";
  EXPECT_EQ(world.recorder->selected.size(), 3u);
}

}  // namespace
}  // namespace tovik::app::testing
