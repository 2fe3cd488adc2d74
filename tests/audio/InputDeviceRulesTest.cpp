/*
 * Exercises InputDeviceRules, the functions that turn the sound server's sources into the list of
 * input devices: which sources appear, in what order, which is the default, how each is connected,
 * and how a saved uid finds its device again. Inputs are SoundSource values built in the tests, so
 * no sound server is needed. Ordering depends on ICU, so the fixture pins the process's default
 * locale for each test and puts the old one back afterwards.
 */
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <algorithm>
#include <string>
#include <vector>

#include "audio/AudioInputDevice.h"

namespace tovik {
namespace {

using Transport = AudioInputDevice::Transport;

// Rate and channel count are fixed here because no test in this group varies them. Ports stay
// empty unless a test sets them on the result.
SoundSource source(std::uint32_t index, std::string name, std::string description, bool monitor = false,
                   std::map<std::string, std::string, std::less<>> properties = {}) {
  SoundSource s;
  s.index = index;
  s.name = std::move(name);
  s.description = std::move(description);
  s.isMonitor = monitor;
  s.sampleRate = 48000;
  s.channels = 2;
  s.properties = std::move(properties);
  return s;
}

std::vector<std::string> names(const std::vector<AudioInputDevice>& devices) {
  std::vector<std::string> out;
  for (const auto& d : devices) out.push_back(d.name);
  return out;
}

class InputDeviceRulesTest : public ::testing::Test {
 protected:
  // ICU's default locale belongs to the whole process. Without the restore in TearDown, the en_US
  // set here would leak into other tests in the same binary.
  void SetUp() override {
    saved_ = icu::Locale::getDefault();
    // ICU functions do nothing when handed a status that already holds a failure, so it has to
    // start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
  }
  void TearDown() override {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(saved_, status);
  }
  icu::Locale saved_;
};

TEST_F(InputDeviceRulesTest, OrderMonitorsAndDefault) {
  struct Case {
    const char* what;
    std::vector<SoundSource> sources;
    std::optional<std::string> defaultSource;
    std::vector<std::string> expected;
    // Runs parallel to `expected`: entry i tells whether the i-th listed device carries the
    // default flag.
    std::vector<bool> defaults;
  };
  // In the letter-case row, "Alpha" and "alpha" compare equal and keep their input order. Their
  // source names are a2 and a1, so a tie broken by source name would swap them and fail the row.
  const std::vector<Case> cases = {
      {"no sources", {}, std::nullopt, {}, {}},
      {"monitors are left out",
       {source(0, "out.monitor", "Monitor of Out", true), source(1, "mic", "Mic")},
       "mic",
       {"Mic"},
       {true}},
      {"the default comes first though it sorts last",
       {source(0, "a", "Alpha"), source(1, "z", "Zulu"), source(2, "b", "Bravo")},
       "z",
       {"Zulu", "Alpha", "Bravo"},
       {true, false, false}},
      {"digits compare by value",
       {source(0, "m10", "Mic 10"), source(1, "m2", "Mic 2"), source(2, "m1", "Mic 1")},
       std::nullopt,
       {"Mic 1", "Mic 2", "Mic 10"},
       {false, false, false}},
      {"letter case does not order; equal names keep the server's order",
       {source(0, "b", "beta"), source(1, "a2", "Alpha"), source(2, "a1", "alpha"), source(3, "B", "Beta")},
       std::nullopt,
       {"Alpha", "alpha", "beta", "Beta"},
       {false, false, false, false}},
      {"a monitor as the default flags nothing",
       {source(0, "out.monitor", "Monitor", true), source(1, "mic", "Mic")},
       "out.monitor",
       {"Mic"},
       {false}},
      {"a default that is not listed flags nothing", {source(1, "mic", "Mic")}, "gone", {"Mic"}, {false}},
  };
  for (const auto& c : cases) {
    const auto devices = InputDeviceRules::devices(c.sources, c.defaultSource);
    // Names are compared separately from the flags, so a failure tells a wrong order from a wrong
    // default.
    EXPECT_EQ(names(devices), c.expected) << c.what;
    std::vector<bool> defaults;
    for (const auto& d : devices) defaults.push_back(d.isDefault);
    EXPECT_EQ(defaults, c.defaults) << c.what;
  }
}

TEST_F(InputDeviceRulesTest, DevicesCarryIndexNameAndDescription) {
  const auto devices = InputDeviceRules::devices(
      {source(7, "alsa_input.usb-Yeti", "Yeti Stereo", false, {{"device.bus", "usb"}})}, "alsa_input.usb-Yeti");
  ASSERT_EQ(devices.size(), 1u);
  // The id is the source's index, and the default flag comes from the source name matching the
  // given default. A USB bus has no transport of its own and ends up as `other`.
  EXPECT_EQ(devices[0], (AudioInputDevice{7, "alsa_input.usb-Yeti", "Yeti Stereo", true, Transport::other}));
}

// Transport is the coarser of the two answers: USB, FireWire and a source without a bus all map to
// `other`, while kind still separates them as "usb", "other" and "virtual".
TEST_F(InputDeviceRulesTest, TransportAndKindFromProperties) {
  struct Case {
    std::map<std::string, std::string, std::less<>> properties;
    Transport transport;
    std::string kind;
  };
  // An internal form factor outranks the bus, so a USB source marked internal is built in. An
  // empty bus string counts the same as no bus at all, and both give "virtual".
  const std::vector<Case> cases = {
      {{{"device.bus", "bluetooth"}, {"device.form_factor", "headset"}}, Transport::bluetooth, "bluetooth"},
      {{{"device.bus", "pci"}}, Transport::builtIn, "builtIn"},
      {{{"device.bus", "usb"}, {"device.form_factor", "internal"}}, Transport::builtIn, "builtIn"},
      {{{"device.form_factor", "internal"}}, Transport::builtIn, "builtIn"},
      {{{"device.bus", "usb"}, {"device.form_factor", "microphone"}}, Transport::other, "usb"},
      {{{"device.bus", "firewire"}}, Transport::other, "other"},
      {{}, Transport::other, "virtual"},
      {{{"device.bus", ""}}, Transport::other, "virtual"},
  };
  for (const auto& c : cases) {
    const auto s = source(0, "x", "X", false, c.properties);
    EXPECT_EQ(InputDeviceRules::transport(s), c.transport) << c.kind;
    EXPECT_EQ(InputDeviceRules::kind(s), c.kind);
  }
}

// A card reports its built-in microphone as a port ("analog-input-internal-mic"): such a
// source is the machine's own whatever its bus; other ports are not.
TEST_F(InputDeviceRulesTest, AnInternalPortMakesTheSourceBuiltIn) {
  struct Case {
    std::vector<std::string> ports;
    Transport transport;
  };
  // One internal port among several is enough, and its letter case does not matter, as the second
  // row shows.
  const Case cases[] = {
      {{"analog-input-internal-mic"}, Transport::builtIn},
      {{"analog-input-mic", "analog-input-Internal-Mic"}, Transport::builtIn},
      {{"analog-input-mic", "analog-input-linein"}, Transport::other},
      {{}, Transport::other},
  };
  for (const Case& c : cases) {
    // The USB bus alone would give `other`, as the last row confirms, so a builtIn result can only
    // come from the ports.
    SoundSource s = source(0, "x", "X", false, {{"device.bus", "usb"}});
    s.ports = c.ports;
    EXPECT_EQ(InputDeviceRules::transport(s), c.transport) << ::testing::PrintToString(c.ports);
  }
}

TEST_F(InputDeviceRulesTest, TransportRawValuesRoundTrip) {
  for (auto t : {Transport::builtIn, Transport::bluetooth, Transport::other}) {
    // Parsing must accept exactly what toString produces, or a stored transport could not be read
    // back.
    EXPECT_EQ(transportFromString(toString(t)), t);
  }
  EXPECT_EQ(std::string(toString(Transport::builtIn)), "builtIn");
  // Parsing respects letter case and knows transports only; "usb" is a kind, so it gives no value.
  EXPECT_FALSE(transportFromString("BuiltIn").has_value());
  EXPECT_FALSE(transportFromString("usb").has_value());
}

TEST_F(InputDeviceRulesTest, FindMatchesTheUidExactly) {
  // Two uids differ only in letter case, so a lookup that ignored case could return the wrong
  // device. The third contains a precomposed é (U+00E9).
  const auto devices = InputDeviceRules::devices(
      {source(1, "Mic.A", "A"), source(2, "caf\xC3\xA9", "Cafe"), source(3, "mic.a", "Other")}, std::nullopt);
  EXPECT_EQ(InputDeviceRules::find(devices, "Mic.A")->id, 1u);
  EXPECT_EQ(InputDeviceRules::find(devices, "mic.a")->id, 3u);
  // This matches two entries apart from letter case, and neither may be returned.
  EXPECT_FALSE(InputDeviceRules::find(devices, "MIC.A").has_value());
  EXPECT_FALSE(InputDeviceRules::find(devices, "").has_value());
  // The same text in another canonical form is the same uid.
  EXPECT_EQ(InputDeviceRules::find(devices, "cafe\xCC\x81")->id, 2u);
}

// The interface's language decides the order, whatever the process's locale is (en_US here).
TEST_F(InputDeviceRulesTest, NameOrderFollowsTheGivenLanguage) {
  // "mic 2" stands before "Mic 2" on purpose: the two are equal once case is ignored, so only a
  // stable order keeps them this way round.
  const std::vector<std::string> names = {"Mic 10", "mic 2", "Эхо", "Mic 2", "Ёлка", "Alpha"};
  for (const std::string tag : {"ru", "en", ""}) {
    SCOPED_TRACE(tag);
    std::vector<std::string> sorted;
    // The result holds indices into `names`, not strings, so a caller can reorder the records the
    // names came from.
    for (const std::size_t i : InputDeviceRules::nameOrder(names, tag)) sorted.push_back(names[i]);
    EXPECT_EQ(sorted.size(), names.size());
    // Numbers by value, letter case ignored, equal names in their order.
    const auto at = [&](const std::string& name) { return std::find(sorted.begin(), sorted.end(), name) - sorted.begin(); };
    EXPECT_LT(at("mic 2"), at("Mic 2"));
    // Being direct neighbours shows that the two are treated as equal, with nothing sorted between
    // them.
    EXPECT_EQ(at("Mic 2"), at("mic 2") + 1);
    EXPECT_LT(at("Mic 2"), at("Mic 10"));
    EXPECT_LT(at("Ёлка"), at("Эхо")) << "Ё sorts with Е, not after Я";
  }
  // The tag changes which script leads, while the rules checked in the loop hold for each tag, the
  // empty one included.
  const std::vector<std::size_t> russian = InputDeviceRules::nameOrder(names, "ru");
  const std::vector<std::size_t> english = InputDeviceRules::nameOrder(names, "en");
  EXPECT_EQ(names[russian.front()], "Ёлка") << "Cyrillic first in Russian";
  EXPECT_EQ(names[english.front()], "Alpha") << "Latin first in English";
}

}  // namespace
}  // namespace tovik
