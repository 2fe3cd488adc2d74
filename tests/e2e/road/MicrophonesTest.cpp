// The microphones through the program's backend on the harness's sound server: a source the
// test loads is offered and can be picked; unloaded and loaded again within 3 s it stays the
// setting; unloaded for more than 5 s, the setting goes back to the machine's own microphone.
#include <chrono>
#include <memory>

#include "pulse/PulseTools.h"
#include "road/BackendRoadFixture.h"

namespace tovik::e2e {
namespace {

const std::string kSource = "tovik_picked";
const std::string kName = "PickedMic";

class MicrophonesTest : public BackendRoadTest {
 protected:
  void plugIn() {
    source = std::make_unique<PulseModule>("module-remap-source master=tovik_picked_out.monitor source_name=" + kSource +
                                           " source_properties=device.description=" + kName);
  }
  void unplug() { source.reset(); }

  bool offered() {
    for (const app::MicrophoneOption& option : model->microphones.get()) {
      if (option.uid == kSource && option.name == kName) return true;
    }
    return false;
  }
  app::MicrophoneSetting picked() const { return model->settings.get().microphone; }

  PulseModule sink{"module-null-sink sink_name=tovik_picked_out"};
  std::unique_ptr<PulseModule> source;
};

TEST_F(MicrophonesTest, ALoadedSourceIsOfferedAndAPickedOneThatStaysAwayMoreThanFiveSecondsGivesWayToTheMacs) {
  startBackend();
  ASSERT_FALSE(offered());
  plugIn();
  ASSERT_TRUE(waitFor([&] { return offered(); }, std::chrono::seconds(10))) << logText();

  const app::MicrophoneSetting device = app::MicrophoneSetting::device(kSource, kName);
  model->settings.edit([&](app::AppSettings& settings) { settings.microphone = device; });
  ASSERT_TRUE(waitFor([&] { return logLinesWith("Microphone: chosen") == 1; }, std::chrono::seconds(10))) << logText();

  // Away for a moment: the grace period starts and ends, the setting stays.
  const auto unplugged = std::chrono::steady_clock::now();
  unplug();
  ASSERT_TRUE(waitFor([&] { return backend->microphoneResetPending(); }, std::chrono::seconds(3))) << logText();
  plugIn();
  ASSERT_TRUE(waitFor([&] { return !backend->microphoneResetPending(); }, std::chrono::seconds(3))) << logText();
  EXPECT_LT(std::chrono::steady_clock::now() - unplugged, std::chrono::seconds(3));
  EXPECT_EQ(picked(), device);
  EXPECT_EQ(logLinesWith("the picked one is gone"), 0u);

  // Away for good.
  unplug();
  const auto gone = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitFor([&] { return picked() == app::MicrophoneSetting::mac(); }, std::chrono::seconds(20))) << logText();
  EXPECT_GE(std::chrono::steady_clock::now() - gone, std::chrono::seconds(5));
  EXPECT_EQ(logLinesWith("Microphone: the picked one is gone, back to the built-in one"), 1u) << logText();
  EXPECT_TRUE(waitFor([&] { return !offered(); }));
}

}  // namespace
}  // namespace tovik::e2e
