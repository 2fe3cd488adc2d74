// The machine going to sleep while recording, as logind announces it on the system bus: the
// test runs its own system bus (a dbus-daemon of its own) and plays logind there.
#include <dbus/dbus.h>

#include <cstdlib>
#include <optional>

#include "platform/dbus/PrivateBus.h"
#include "road/BackendRoadFixture.h"

namespace tovik::e2e {
namespace {

constexpr int kTimeoutMs = 5000;

// A system bus of the test's own, open to every client, on a socket in the test's folder;
// $DBUS_SYSTEM_BUS_ADDRESS names it while the object lives.
class PrivateSystemBus {
 public:
  explicit PrivateSystemBus(const std::filesystem::path& folder) {
    const auto config = folder / "system-bus.conf";
    testing::writeText(config, R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=)" + (folder / "system_bus_socket").string() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_type="method_return"/>
    <allow send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="signal"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
  </policy>
</busconfig>
)");
    daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork",
                                             "--print-address"});
    if (daemon_->waitFor("\n")) address_ = daemon_->output().substr(0, daemon_->output().find('\n'));
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS")) old_ = old;
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
  }
  ~PrivateSystemBus() {
    if (old_) {
      ::setenv("DBUS_SYSTEM_BUS_ADDRESS", old_->c_str(), 1);
    } else {
      ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    }
  }
  const std::string& address() const { return address_; }

 private:
  std::optional<ChildProcess> daemon_;
  std::string address_;
  std::optional<std::string> old_;
};

// A client of that bus that says PrepareForSleep, under logind's name or under none.
class SleepAnnouncer {
 public:
  SleepAnnouncer(const std::string& address, bool ownsLogindsName)
      : connection_(dbus::connect(address, kTimeoutMs)) {
    if (!connection_ || !ownsLogindsName) return;
    DBusError error;
    dbus_error_init(&error);
    owns_ = dbus_bus_request_name(connection_.get(), "org.freedesktop.login1", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    dbus_error_free(&error);
  }
  bool usable() const { return static_cast<bool>(connection_); }
  bool ownsName() const { return owns_; }

  // Sends the signal, then makes a call to the bus: the bus has dealt with the signal when
  // the answer comes.
  bool announce(bool sleeping) {
    const dbus::Message signal(
        dbus_message_new_signal("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep"));
    dbus_bool_t value = sleeping ? TRUE : FALSE;
    if (!signal || !dbus_message_append_args(signal.get(), DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID) ||
        !dbus_connection_send(connection_.get(), signal.get(), nullptr)) {
      return false;
    }
    const dbus::Message ping(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetId"));
    return ping && dbus::call(connection_.get(), ping.get(), kTimeoutMs);
  }

 private:
  dbus::Connection connection_;
  bool owns_ = false;
};

TEST_F(BackendRoadTest, LogindsPrepareForSleepStopsTheRecordingAndTheSameSignalFromAnotherClientDoesNot) {
  PrivateSystemBus bus(folder());
  ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startBackend();

  key(dictationKey(), true);
  ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::recording; }));

  SleepAnnouncer stranger(bus.address(), false);
  ASSERT_TRUE(stranger.usable());
  ASSERT_TRUE(stranger.announce(true));
  SleepAnnouncer logind(bus.address(), true);
  ASSERT_TRUE(logind.ownsName());
  // Waking: the backend hears logind (so it would have heard the stranger had it listened).
  ASSERT_TRUE(logind.announce(false));
  ASSERT_TRUE(waitFor([&] { return logLinesWith("System: woke up") == 1; })) << logText();
  EXPECT_EQ(state(), DictationState::Kind::recording) << "another client's signal is not logind's";
  EXPECT_EQ(logLinesWith("System: going to sleep"), 0u) << logText();

  ASSERT_TRUE(logind.announce(true));
  ASSERT_TRUE(waitFor([&] { return state() != DictationState::Kind::recording; })) << logText();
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

}  // namespace
}  // namespace tovik::e2e
