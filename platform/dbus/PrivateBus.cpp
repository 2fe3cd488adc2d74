/*
 * Opens a private libdbus connection step by step, so that authentication and greeting have a time
 * limit, and makes blocking calls on it. connect() opens the socket, waits for authentication, and
 * sends Hello by hand through call(). Failures come back as null and the error text is freed
 * unread; the smart pointers release what was made on the way.
 */
#include "platform/dbus/PrivateBus.h"

#include <dbus/dbus.h>

#include <chrono>
#include <cstdlib>

namespace tovik::dbus {
namespace {

// Owns a DBusError and frees it, whatever was filled in.
struct Error {
  DBusError error;
  Error() { dbus_error_init(&error); }
  ~Error() { dbus_error_free(&error); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
};

bool authenticate(DBusConnection* connection, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!dbus_connection_get_is_authenticated(connection)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // The wait shrinks as time passes: after 300 of 1000 ms, the next one is at most 700 ms. The
    // call also fails when the bus hangs up.
    if (left <= 0 || !dbus_connection_read_write(connection, static_cast<int>(left))) return false;
  }
  return true;
}

}  // namespace

void ConnectionCloser::operator()(DBusConnection* connection) const {
  // libdbus requires a private connection to be closed before its last reference goes.
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
}

void MessageReleaser::operator()(DBusMessage* message) const { dbus_message_unref(message); }

Connection connect(const std::string& address, int timeoutMs) {
  if (address.empty()) return nullptr;
  // Connections may be handed to a reading thread of their own.
  dbus_threads_init_default();
  Error error;
  Connection connection(dbus_connection_open_private(address.c_str(), &error.error));
  if (!connection) return nullptr;
  dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
  if (!authenticate(connection.get(), timeoutMs)) return nullptr;
  // The bus accepts no other call before Hello.
  const Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
  if (!hello) return nullptr;
  const Message welcome = call(connection.get(), hello.get(), timeoutMs);
  const char* uniqueName = nullptr;
  if (!welcome || !dbus_message_get_args(welcome.get(), &error.error, DBUS_TYPE_STRING, &uniqueName,
                                         DBUS_TYPE_INVALID)) {
    return nullptr;
  }
  // uniqueName points into welcome, which must still be alive here.
  if (!dbus_bus_set_unique_name(connection.get(), uniqueName)) return nullptr;
  return connection;
}

Message call(DBusConnection* connection, DBusMessage* request, int timeoutMs) {
  Error error;
  // An error reply also ends as null: libdbus turns it into the DBusError.
  return Message(dbus_connection_send_with_reply_and_block(connection, request, timeoutMs, &error.error));
}

std::string sessionBusAddress() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  return address ? address : "";
}

std::string systemBusAddress() {
  const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  // A variable set to nothing counts as unset.
  if (address && *address) return address;
  return "unix:path=/var/run/dbus/system_bus_socket";
}

}  // namespace tovik::dbus
