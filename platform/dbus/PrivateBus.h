#pragma once

#include <memory>
#include <string>

struct DBusConnection;
struct DBusMessage;

namespace tovik::dbus {

struct ConnectionCloser {
  void operator()(DBusConnection* connection) const;
};
// A private connection of its own, closed and released with the pointer.
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageReleaser {
  void operator()(DBusMessage* message) const;
};
using Message = std::unique_ptr<DBusMessage, MessageReleaser>;

// A private connection to the bus at `address`, authenticated and greeted within `timeoutMs`
// each (libdbus would wait without limit for a bus that never authenticates, and 25 s for one
// that does not greet). Losing the bus later never ends the process. Null when the bus
// cannot be reached in time.
Connection connect(const std::string& address, int timeoutMs);
// The reply to a method call, or null when none came within `timeoutMs`.
Message call(DBusConnection* connection, DBusMessage* request, int timeoutMs);

// $DBUS_SESSION_BUS_ADDRESS (empty when unset); $DBUS_SYSTEM_BUS_ADDRESS, else the system
// bus's well-known socket.
std::string sessionBusAddress();
std::string systemBusAddress();

}  // namespace tovik::dbus
