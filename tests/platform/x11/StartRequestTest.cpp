// How a start's arguments and environment choose Qt's platform and X display, and which starts
// are refused before Qt would end them with an abort. The displays here are judged by a stand-in;
// the real display check runs in the program's desktop tests.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/x11/DisplayCheck.h"

namespace tovik::x11 {
namespace {

// The defaults describe a plain launch: no arguments, no platform variable and a display that
// opens. A row therefore names only what differs, and a null pointer stands for an unset variable.
struct Start {
  std::vector<const char*> arguments;        // after the program's name
  const char* platformVariable = nullptr;   // QT_QPA_PLATFORM
  const char* displayVariable = ":0";       // DISPLAY
};

// Only ":0" opens (an unset or empty name as displayProblem says); every display asked about is
// noted.
std::optional<std::string> judge(const Start& start, std::vector<std::string>* asked = nullptr) {
  // The program's name goes first, as in a real argv, so the options under test start at index 1.
  std::vector<const char*> argv = {"tovik"};
  argv.insert(argv.end(), start.arguments.begin(), start.arguments.end());
  const QtStartRequest request = qtStartRequest(static_cast<int>(argv.size()), argv.data(), start.platformVariable);
  return startProblem(request, start.displayVariable, [asked](const char* name) -> std::optional<std::string> {
    // A null name is noted as "(none)", since a std::string cannot be built from a null pointer.
    if (asked) asked->push_back(name ? name : "(none)");
    if (!name || !*name) return "DISPLAY is not set";
    if (std::string(name) == ":0") return std::nullopt;
    return std::string("cannot open the X display ") + name;
  });
}

TEST(StartRequestTest, AStartThatCannotReachAnX11DisplayIsRefusedWithItsReason) {
  struct Case {
    const char* what;
    Start start;
    std::optional<std::string> problem;
  };
  // nullopt means that the start may go ahead. A failure of a display named by argument gains the
  // suffix " (-display)", while one from the environment keeps the bare reason. Platform lists are
  // tried in order: "xcb;offscreen" with the dead display ":7" still starts, because offscreen
  // needs none. In the row with -qwindowtitle, "-platform" is the value of that option, so it
  // selects no platform.
  const Case cases[] = {
      {"Qt's default", {}, std::nullopt},
      {"a display argument nobody serves", {{"-display", ":999"}}, "cannot open the X display :999 (-display)"},
      {"a display argument that opens while DISPLAY does not", {{"-display", ":0"}, nullptr, ":5"}, std::nullopt},
      {"a platform that does not exist", {{"-platform", "x"}}, "the Qt platform \"x\" (-platform) does not include xcb"},
      {"the double-dash form", {{"--platform", "x"}}, "the Qt platform \"x\" (-platform) does not include xcb"},
      {"Wayland from the environment", {{}, "wayland"},
       "the Qt platform \"wayland\" (QT_QPA_PLATFORM) does not include xcb"},
      {"the argument wins over the environment", {{"-platform", "wayland"}, "xcb"},
       "the Qt platform \"wayland\" (-platform) does not include xcb"},
      {"the last argument wins", {{"-platform", "x", "-platform", "xcb"}}, std::nullopt},
      {"a list that reaches xcb, from the environment", {{}, "wayland;xcb"}, std::nullopt},
      {"a list that reaches xcb, as an argument", {{"-platform", "wayland;xcb"}}, std::nullopt},
      {"xcb with arguments, in capitals", {{}, "XCB:nogl"}, std::nullopt},
      {"a list whose xcb has no display", {{}, "wayland;xcb", nullptr}, "DISPLAY is not set"},
      {"a headless platform needs no display", {{}, "offscreen", nullptr}, std::nullopt},
      {"a headless platform after an xcb that fails", {{}, "xcb;offscreen", ":7"}, std::nullopt},
      {"an empty platform argument", {{"-platform", ""}}, "the Qt platform \"\" (-platform) does not include xcb"},
      {"a platform option without its value", {{"-platform"}}, std::nullopt},
      {"a value of another of Qt's options", {{"-platformtheme", "x", "-qwindowtitle", "-platform"}}, std::nullopt},
      {"the program's own switches", {{"-TovikSmokeTest", "5"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(judge(c.start), c.problem) << c.what;
  }
}

TEST(StartRequestTest, TheDisplayXcbOpensIsTheOneChecked) {
  std::vector<std::string> asked;
  // The verdict is ignored here, as ":3" does not open; what counts is that the argument was asked
  // about and the default ":0" was not.
  judge({{"-platform", "xcb", "-display", ":3"}}, &asked);
  EXPECT_EQ(asked, std::vector<std::string>{":3"});
  // judge appends to the list, so it has to be emptied before each further start.
  asked.clear();
  judge({{"-display", ""}, nullptr, ":0"}, &asked);
  EXPECT_EQ(asked, std::vector<std::string>{":0"}) << "an empty -display is $DISPLAY, as for xcb";
  asked.clear();
  judge({{}, "offscreen"}, &asked);
  EXPECT_TRUE(asked.empty()) << "no display is opened for a headless start";
  asked.clear();
  // ":1" does not open, so the search goes on past the first xcb to the second; the wayland entry
  // asks about no display.
  judge({{}, "wayland;xcb;xcb", ":1"}, &asked);
  EXPECT_EQ(asked, (std::vector<std::string>{":1", ":1"})) << "each xcb Qt would try";
}

}  // namespace
}  // namespace tovik::x11
