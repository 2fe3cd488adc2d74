// What the desktop tells the backend besides the key: the machine going to sleep, as logind
// announces it on the system bus (the test runs a system bus of its own and plays logind
// there); the screen locking, as the screen saver announces it on the session bus; and other
// applications coming to the front, as the window manager sets the root's active window.
#include <cstdlib>
#include <optional>

#include "road/BackendRoadFixture.h"
#include "support/BusClients.h"

namespace tovik::e2e {
namespace {

TEST_F(BackendRoadTest, LogindsPrepareForSleepStopsTheRecordingAndTheSameSignalFromAnotherClientDoesNot) {
  PrivateSystemBus bus(folder());
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startBackend();

  key(dictationKey(), true);
  ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::recording; }));

  SignalSender stranger(bus.address(), kPrepareForSleep, false);
  ASSERT_TRUE(stranger.usable());
  ASSERT_TRUE(stranger.send(true));
  SignalSender logind(bus.address(), kPrepareForSleep, true);
  ASSERT_TRUE(logind.ownsName());
  // Waking: the backend hears logind (so it would have heard the stranger had it listened).
  ASSERT_TRUE(logind.send(false));
  ASSERT_TRUE(waitFor([&] { return logLinesWith("System: woke up") == 1; })) << logText();
  EXPECT_EQ(state(), DictationState::Kind::recording) << "another client's signal is not logind's";
  EXPECT_EQ(logLinesWith("System: going to sleep"), 0u) << logText();

  // With logind on the bus, the stranger is still not logind.
  ASSERT_TRUE(stranger.send(true));
  ASSERT_TRUE(logind.send(true));
  ASSERT_TRUE(waitFor([&] { return state() != DictationState::Kind::recording; })) << logText();
  // The watch takes the signals in the bus's order: once the wake is heard, so is all before it.
  ASSERT_TRUE(logind.send(false));
  ASSERT_TRUE(waitFor([&] { return logLinesWith("System: woke up") == 2; })) << logText();
  EXPECT_EQ(logLinesWith("System: going to sleep"), 1u) << logText();
  EXPECT_EQ(logLinesWith("System: going to sleep (dictation recording)"), 1u) << logText();
  EXPECT_EQ(logLinesWith("Dictation #1 stop: systemSleep"), 1u) << logText();
  key(dictationKey(), false);
  EXPECT_EQ(window.fields().line, "");
}

TEST_F(BackendRoadTest, WithoutASystemBusNothingIsObservedAndDictationWorks) {
  const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder() / "no-such-socket").string()).c_str(), 1);
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startBackend();
  if (saved) {
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", saved->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return window.fields().line == kCleaned; })) << window.fields().line << "\n" << logText();
}

TEST_F(BackendRoadTest, TheScreenSaverLockingOnlyLogsAndAnotherClientsSignalIsNotHeard) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startBackend();
  const std::string session = dbus::sessionBusAddress();
  ASSERT_FALSE(session.empty()) << "run under tests/e2e/with-desktop";
  SignalSender stranger(session, kScreenSaverActiveChanged, false);
  SignalSender screenSaver(session, kScreenSaverActiveChanged, true);
  ASSERT_TRUE(stranger.usable());
  ASSERT_TRUE(screenSaver.ownsName()) << "another screen saver on the harness's session bus";

  key(dictationKey(), true);
  ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::recording; }));
  ASSERT_TRUE(stranger.send(true));
  ASSERT_TRUE(screenSaver.send(true));
  ASSERT_TRUE(screenSaver.send(false));
  ASSERT_TRUE(waitFor([&] { return logLinesWith("System: screen unlocked (dictation recording)") == 1; }))
      << logText();
  EXPECT_EQ(logLinesWith("System: screen locked (dictation recording)"), 1u) << "the stranger's is not heard\n"
                                                                             << logText();
  EXPECT_EQ(state(), DictationState::Kind::recording) << "the lock only logs";
  key(dictationKey(), false);
}

TEST_F(BackendRoadTest, AnotherApplicationComingToTheFrontIsRememberedByItsClassAndProcess) {
  startBackend();
  TextFieldsApp first("line", "first window");
  ASSERT_TRUE(first.waitReady());
  const auto rememberedIs = [&](const TextFieldsApp& window) {
    return waitFor([&] {
      const auto& app = backend->lastExternalApp();
      return app && app->processID == window.pid();
    });
  };
  ASSERT_TRUE(rememberedIs(first));
  EXPECT_EQ(backend->lastExternalApp()->bundleID, "tovik_text_fields") << "the class part of WM_CLASS";
  EXPECT_EQ(backend->lastExternalApp()->name, std::nullopt) << "the name is not kept";

  TextFieldsApp second("line", "second window");
  ASSERT_TRUE(second.waitReady());
  ASSERT_TRUE(rememberedIs(second));
  ASSERT_TRUE(shell("xdotool search --name '^first window$' windowactivate --sync"));
  EXPECT_TRUE(rememberedIs(first));
}

}  // namespace
}  // namespace tovik::e2e
