#pragma once

// D-Bus as the desktop's services speak it, for the tests: a system bus of the test's own
// (its own dbus-daemon), and a client that sends a service's Boolean signal, under the
// service's well-known name or as a stranger.
#include <dbus/dbus.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dbus/PrivateBus.h"
#include "support/ChildProcess.h"
#include "tests/support/TempFolder.h"

namespace tovik::e2e {

// A system bus of the test's own, open to every client, on a socket in `folder`;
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
  PrivateSystemBus(const PrivateSystemBus&) = delete;
  PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

  const std::string& address() const { return address_; }

 private:
  std::optional<ChildProcess> daemon_;
  std::string address_;
  std::optional<std::string> old_;
};

// One signal with a Boolean argument: logind's PrepareForSleep, the screen saver's ActiveChanged.
struct BusSignal {
  const char* service;
  const char* path;
  const char* interface;
  const char* member;
};
inline constexpr BusSignal kPrepareForSleep{"org.freedesktop.login1", "/org/freedesktop/login1",
                                            "org.freedesktop.login1.Manager", "PrepareForSleep"};
inline constexpr BusSignal kScreenSaverActiveChanged{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                     "org.freedesktop.ScreenSaver", "ActiveChanged"};

// A client of the bus at `address` that sends `signal`, owning the service's name or not.
class SignalSender {
 public:
  static constexpr int timeoutMs = 5000;

  SignalSender(const std::string& address, BusSignal signal, bool ownsServiceName)
      : signal_(signal), connection_(dbus::connect(address, timeoutMs)) {
    if (!connection_ || !ownsServiceName) return;
    DBusError error;
    dbus_error_init(&error);
    owns_ = dbus_bus_request_name(connection_.get(), signal_.service, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
    dbus_error_free(&error);
  }
  bool usable() const { return static_cast<bool>(connection_); }
  bool ownsName() const { return owns_; }

  // Sends the signal, then makes a call to the bus: the bus has dealt with the signal when
  // the answer comes.
  bool send(bool value) {
    const dbus::Message message(dbus_message_new_signal(signal_.path, signal_.interface, signal_.member));
    dbus_bool_t argument = value ? TRUE : FALSE;
    if (!message || !dbus_message_append_args(message.get(), DBUS_TYPE_BOOLEAN, &argument, DBUS_TYPE_INVALID) ||
        !dbus_connection_send(connection_.get(), message.get(), nullptr)) {
      return false;
    }
    const dbus::Message ping(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetId"));
    return ping && dbus::call(connection_.get(), ping.get(), timeoutMs);
  }

 private:
  BusSignal signal_;
  dbus::Connection connection_;
  bool owns_ = false;
};

}  // namespace tovik::e2e
