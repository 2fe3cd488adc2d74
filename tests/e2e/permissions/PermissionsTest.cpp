// Permissions against the real desktop of the harness: its sound server, its session bus
// with the AT-SPI launcher, and its X server. Each case runs under its own private desktop,
// so turning the accessibility switch touches no other test.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "platform/a11y/AccessibilitySwitch.h"
#include "platform/permissions/DesktopPermissionProbes.h"
#include "platform/x11/X11Capabilities.h"
#include "pulse/PulseTools.h"
#include "system/permissions/Permissions.h"
#include "system/permissions/PermissionsModel.h"
#include "tests/support/BlockOn.h"

namespace tovik {
namespace {

using e2e::env;
using e2e::run;

// What the launcher reports, read with the bus's own tool rather than our client.
std::string switchAsTheBusSeesIt() {
  const std::string reply = run(
      "dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "
      "org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled");
  return reply.find("true") != std::string::npos ? "on" : reply.find("false") != std::string::npos ? "off" : reply;
}

void setSwitchWithTheBusTool(bool on) {
  run(std::string("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                  "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:") +
      (on ? "true" : "false"));
}

class DesktopPermissionsTest : public ::testing::Test {
 protected:
  DesktopPermissionProbes probes;
  std::vector<std::string> lines;
  Permissions permissions{probes, [this](std::string line) { lines.push_back(std::move(line)); }};
};

TEST_F(DesktopPermissionsTest, MicrophoneInputMonitoringAndPostingAreGrantedWithoutARecordStream) {
  EXPECT_EQ(permissions.microphoneStatus(), PermissionStatus::granted);
  EXPECT_EQ(permissions.status(PermissionKind::microphone), PermissionStatus::granted);
  RunLoopExecutor loop;
  EXPECT_TRUE(blockOn(loop, permissions.requestMicrophone()));
  EXPECT_EQ(permissions.status(PermissionKind::inputMonitoring), PermissionStatus::granted);
  EXPECT_TRUE(permissions.requestInputMonitoring());
  EXPECT_TRUE(permissions.canPostEvents());
  // Desktops show an in-use indicator for every record stream: the probe opens none.
  EXPECT_EQ(e2e::clientSourceOutputs(), 0);
}

TEST_F(DesktopPermissionsTest, AccessibilityIsDeniedWhileTheSwitchIsOffAndGrantedAfterTheRequest) {
  ASSERT_EQ(switchAsTheBusSeesIt(), "off");
  EXPECT_EQ(permissions.status(PermissionKind::accessibility), PermissionStatus::denied);
  EXPECT_TRUE(permissions.requestAccessibility());
  EXPECT_EQ(switchAsTheBusSeesIt(), "on");
  EXPECT_EQ(permissions.status(PermissionKind::accessibility), PermissionStatus::granted);
  // The desktop's own switch turned off again is seen at the next status.
  setSwitchWithTheBusTool(false);
  EXPECT_EQ(permissions.status(PermissionKind::accessibility), PermissionStatus::denied);
  EXPECT_TRUE(lines.empty());
}

TEST_F(DesktopPermissionsTest, TheModelPollingTheDesktopHearsTheSwitchOnce) {
  ManualExecutor main;
  VirtualClock clock(main);
  PermissionsModel model([this](PermissionKind kind) { return permissions.status(kind); }, clock, main);
  EXPECT_EQ(model.missing(), std::vector<PermissionKind>{PermissionKind::accessibility});
  EXPECT_FALSE(model.isReadyForDictation());
  std::vector<PermissionStatus> heard;
  auto subscription = model.observe(PermissionKind::accessibility, [&](PermissionStatus s) { heard.push_back(s); });
  model.startPolling(1.5);
  setSwitchWithTheBusTool(true);
  clock.advance(1.5);
  clock.advance(1.5);
  EXPECT_EQ(heard, std::vector<PermissionStatus>{PermissionStatus::granted});
  EXPECT_TRUE(model.missing().empty());
  EXPECT_TRUE(model.isReadyForDictation());
}

TEST(DesktopPermissionsWithoutServices, AccessibilityIsDeniedWithoutTheBus) {
  const std::string nowhere = "unix:path=" + env("TOVIK_DESKTOP_ROOT") + "/no-such-bus";
  a11y::AccessibilitySwitch absent(nowhere);
  EXPECT_EQ(absent.isEnabled(), std::nullopt);
  EXPECT_FALSE(absent.setEnabled(true));
  DesktopPermissionProbes probes{absent};
  std::vector<std::string> lines;
  Permissions permissions(probes, [&](std::string line) { lines.push_back(std::move(line)); });
  EXPECT_EQ(permissions.status(PermissionKind::accessibility), PermissionStatus::denied);
  EXPECT_FALSE(permissions.requestAccessibility());
  EXPECT_EQ(lines.size(), 1u);
}

// A bus that accepts the connection and then never answers: the switch gives up after its own
// call time-out, not libdbus's default of 25 s per call.
TEST(DesktopPermissionsWithoutServices, ABusThatNeverAnswersIsDeniedWithoutHanging) {
  const std::string path = env("TOVIK_DESKTOP_ROOT") + "/silent-bus";
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  a11y::AccessibilitySwitch silent("unix:path=" + path);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(silent.isEnabled(), std::nullopt);
  EXPECT_FALSE(silent.setEnabled(true));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  ::close(listener);
}

TEST(DesktopPermissionsWithoutServices, NoDisplayPostsAndWatchesNothing) {
  EXPECT_FALSE(x11::xTestPresent(":999"));
  EXPECT_FALSE(x11::xInput2Present(":999"));
  EXPECT_TRUE(x11::xTestPresent());
  EXPECT_TRUE(x11::xInput2Present());
}

// The sound server connection is made once per process: the case runs in a fresh copy of
// this program pointed at a socket nothing listens on.
TEST(DesktopPermissionsWithoutServices, TheMicrophoneIsDeniedWithoutASoundServer) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string nowhere = "unix:" + env("TOVIK_DESKTOP_ROOT") + "/no-such-pulse";
  EXPECT_EXIT(
      {
        ::setenv("PULSE_SERVER", nowhere.c_str(), 1);
        DesktopPermissionProbes probes;
        Permissions permissions(probes, {});
        RunLoopExecutor loop;
        const bool denied = permissions.microphoneStatus() == PermissionStatus::denied &&
                            permissions.status(PermissionKind::microphone) == PermissionStatus::denied &&
                            !blockOn(loop, permissions.requestMicrophone());
        std::_Exit(denied ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovik
