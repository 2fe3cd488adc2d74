/*
 * Checks how a microphone preference, a device list and the lid state turn into a device id plus
 * the source of that decision. The first tests are pure: they feed hand-built lists to resolve()
 * and isMissing() and compare whole results. The lid tests instead write a small proc/acpi tree
 * into a temporary folder and pass its path to isLidClosed() as the root, so the outcome doesn't
 * depend on the real machine. In both halves the doubtful cases fall back: to the system default
 * for devices, to an open lid for state files.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "audio/MicrophoneChoice.h"
#include "tests/support/TempFolder.h"

namespace tovik::testing {
namespace {

using namespace MicrophoneChoice;
using T = AudioInputDevice::Transport;

// The transport comes before isDefault here, while the struct takes them the other way round; the
// default argument keeps the lists below short.
AudioInputDevice device(std::uint32_t id, std::string uid, T transport, bool isDefault = false) {
  return AudioInputDevice{id, std::move(uid), "Mic " + std::to_string(id), isDefault, transport};
}

TEST(MicrophoneChoice, ResolvesByTheRules) {
  const auto builtInDefault = std::vector{device(1, "internal", T::builtIn, true), device(2, "usb", T::other)};
  // Two built-in microphones, with id 1 listed before id 4, so an expected 1 proves that list
  // order decides between them.
  const auto bluetoothDefault = std::vector{device(3, "headset", T::bluetooth, true), device(1, "internal", T::builtIn),
                                            device(4, "internal2", T::builtIn)};
  const auto usbDefault = std::vector{device(2, "usb", T::other, true), device(1, "internal", T::builtIn)};
  const auto noDefault = std::vector{device(2, "usb", T::other), device(1, "internal", T::builtIn)};
  const auto noBuiltIn = std::vector{device(3, "headset", T::bluetooth, true), device(2, "usb", T::other)};
  // Following the system carries no id, so every fallback row expects nullopt rather than the id
  // of the flagged default.
  const Resolution system{std::nullopt, Source::systemDefault};
  struct Case {
    const char* name;
    Preference preference;
    std::vector<AudioInputDevice> devices;
    bool lidClosed;
    Resolution expected;
  };
  // The Mac rows turn on the default's transport. With the Bluetooth headset (3) as default the
  // result is the built-in 1, but with the USB device (2) as default the system's choice stands. A
  // closed lid rules out the built-in microphone, yet leaves an explicitly chosen device that is
  // present untouched.
  const std::vector<Case> cases = {
      {"system, whatever the list", System{}, builtInDefault, false, system},
      {"system, lid closed", System{}, builtInDefault, true, system},
      {"system, empty list", System{}, {}, false, system},
      {"present device", Device{"usb"}, builtInDefault, false, {2, Source::chosen}},
      {"present device, lid closed", Device{"usb"}, builtInDefault, true, {2, Source::chosen}},
      {"present Bluetooth device", Device{"headset"}, bluetoothDefault, false, {3, Source::chosen}},
      {"absent device behaves as mac", Device{"gone"}, bluetoothDefault, false, {1, Source::builtIn}},
      {"absent device, lid closed", Device{"gone"}, bluetoothDefault, true, system},
      {"mac, built-in default", Mac{}, builtInDefault, false, {1, Source::builtIn}},
      {"mac, Bluetooth default: the first built-in", Mac{}, bluetoothDefault, false, {1, Source::builtIn}},
      {"mac, USB default", Mac{}, usbDefault, false, system},
      {"mac, lid closed", Mac{}, builtInDefault, true, system},
      {"mac, no default flagged", Mac{}, noDefault, false, {1, Source::builtIn}},
      {"mac, no default flagged, lid closed", Mac{}, noDefault, true, system},
      {"mac, nothing built in", Mac{}, noBuiltIn, false, system},
      {"mac, empty list", Mac{}, {}, false, system},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resolve(c.preference, c.devices, c.lidClosed), c.expected) << c.name;
  }
}

TEST(MicrophoneChoice, OnlyAnUnlistedDeviceIsMissing) {
  const auto devices = std::vector{device(1, "internal", T::builtIn, true)};
  EXPECT_FALSE(isMissing(Device{"internal"}, devices));
  EXPECT_TRUE(isMissing(Device{"gone"}, devices));
  EXPECT_TRUE(isMissing(Device{"internal"}, {}));
  // Mac and System name no particular device, so even an empty list leaves nothing to miss.
  EXPECT_FALSE(isMissing(Mac{}, {}));
  EXPECT_FALSE(isMissing(System{}, {}));
}

TEST(MicrophoneChoice, ResolutionsAndSourcesCompareByBothFields) {
  EXPECT_NE((Resolution{1, Source::chosen}), (Resolution{1, Source::builtIn}));
  EXPECT_NE((Resolution{1, Source::chosen}), (Resolution{2, Source::chosen}));
  // An absent id must stay distinct from id 0.
  EXPECT_NE((Resolution{std::nullopt, Source::chosen}), (Resolution{0, Source::chosen}));
  EXPECT_STREQ(toString(Source::builtIn), "builtIn");
  EXPECT_STREQ(toString(Source::systemDefault), "systemDefault");
  EXPECT_NE(Preference(Device{"a"}), Preference(Device{"b"}));
}

class LidFolder {
 public:
  void lid(const std::string& name, const std::string& text) {
    const auto dir = folder.path() / "proc/acpi/button/lid" / name;
    std::filesystem::create_directories(dir);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // a test reads the file.
    std::ofstream(dir / "state") << text;
  }
  TempFolder folder;
};

TEST(MicrophoneChoice, ReadsTheLidFromItsStateFiles) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> lids;
    bool closed;
  };
  // One closed lid among several is enough. The match is strict: "closed-ish" and a bare "closed"
  // without the "state:" label both count as not closed.
  const std::vector<Case> cases = {
      {"open", {{"LID0", "state:      open\n"}}, false},
      {"closed", {{"LID0", "state:      closed\n"}}, true},
      {"two lids, one closed", {{"LID0", "state:      open\n"}, {"LID1", "state:      closed\n"}}, true},
      {"no lid folder", {}, false},
      {"unexpected text", {{"LID0", "state:      closed-ish\n"}, {"LID1", "closed\n"}}, false},
      {"empty file", {{"LID0", ""}}, false},
  };
  for (const auto& c : cases) {
    // A fresh root for each row keeps the lids of earlier rows out of the result.
    LidFolder root;
    for (const auto& [name, text] : c.lids) root.lid(name, text);
    EXPECT_EQ(isLidClosed(root.folder.path()), c.closed) << c.name;
  }
}

TEST(MicrophoneChoice, AnUnreadableLidCountsAsOpen) {
  LidFolder root;
  root.lid("LID0", "state:      closed\n");
  const auto file = root.folder.path() / "proc/acpi/button/lid/LID0/state";
  // The regular file has to go first, because a directory can't be created over it.
  std::filesystem::remove(file);
  std::filesystem::create_directory(file);  // a folder where the file should be
  EXPECT_FALSE(isLidClosed(root.folder.path()));
  LidFolder unreadable;
  unreadable.lid("LID0", "state:      closed\n");
  const auto lidDir = unreadable.folder.path() / "proc/acpi/button/lid";
  ::chmod(lidDir.c_str(), 0);
  // Root ignores permission bits and could still read "closed", so the check is skipped for it.
  // The mode is restored afterwards so that the folder can be cleaned up.
  if (::geteuid() != 0) {
    EXPECT_FALSE(isLidClosed(unreadable.folder.path()));
  }
  ::chmod(lidDir.c_str(), 0755);
  // This machine has no lid.
  EXPECT_FALSE(isLidClosed());
}

}  // namespace
}  // namespace tovik::testing
