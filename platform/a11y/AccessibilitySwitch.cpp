#include "platform/a11y/AccessibilitySwitch.h"

#include <dbus/dbus.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace tovik::a11y {
namespace {

constexpr const char* launcherName = "org.a11y.Bus";
constexpr const char* launcherPath = "/org/a11y/bus";
constexpr const char* statusInterface = "org.a11y.Status";
constexpr const char* enabledProperty = "IsEnabled";
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

struct ConnectionCloser {
  void operator()(DBusConnection* connection) const {
    dbus_connection_close(connection);
    dbus_connection_unref(connection);
  }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageReleaser {
  void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageReleaser>;

// Owns a DBusError and frees it, whatever was filled in.
struct Error {
  DBusError error;
  Error() { dbus_error_init(&error); }
  ~Error() { dbus_error_free(&error); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
};

Message call(DBusConnection* connection, DBusMessage* request) {
  Error error;
  return Message(dbus_connection_send_with_reply_and_block(connection, request, AccessibilitySwitch::callTimeoutMs,
                                                           &error.error));
}

// libdbus bounds a call only once its message is out; until the bus has authenticated the
// connection, a blocking call waits without limit. Drive the handshake with a deadline first.
bool authenticate(DBusConnection* connection) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(AccessibilitySwitch::callTimeoutMs);
  while (!dbus_connection_get_is_authenticated(connection)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 || !dbus_connection_read_write(connection, static_cast<int>(left))) return false;
  }
  return true;
}

Connection connect(const std::string& configured) {
  std::string address = configured;
  if (address.empty()) {
    const char* fromEnvironment = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!fromEnvironment || !*fromEnvironment) return nullptr;
    address = fromEnvironment;
  }
  Error error;
  Connection connection(dbus_connection_open_private(address.c_str(), &error.error));
  if (!connection) return nullptr;
  // libdbus would otherwise call _exit() when the bus goes away.
  dbus_connection_set_exit_on_disconnect(connection.get(), FALSE);
  if (!authenticate(connection.get())) return nullptr;
  // The bus's greeting, sent by hand: dbus_bus_register waits up to libdbus's default of
  // 25 s for a bus that does not answer.
  const Message hello(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"));
  if (!hello) return nullptr;
  const Message welcome = call(connection.get(), hello.get());
  const char* uniqueName = nullptr;
  if (!welcome || !dbus_message_get_args(welcome.get(), &error.error, DBUS_TYPE_STRING, &uniqueName,
                                         DBUS_TYPE_INVALID)) {
    return nullptr;
  }
  if (!dbus_bus_set_unique_name(connection.get(), uniqueName)) return nullptr;
  return connection;
}

Message propertyCall(const char* method) {
  return Message(dbus_message_new_method_call(launcherName, launcherPath, propertiesInterface, method));
}

}  // namespace

AccessibilitySwitch::AccessibilitySwitch(std::string busAddress) : busAddress_(std::move(busAddress)) {}

std::optional<bool> AccessibilitySwitch::isEnabled() const {
  const Connection connection = connect(busAddress_);
  if (!connection) return std::nullopt;
  const Message request = propertyCall("Get");
  if (!request) return std::nullopt;
  const char* interface = statusInterface;
  const char* property = enabledProperty;
  if (!dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  const Message reply = call(connection.get(), request.get());
  if (!reply) return std::nullopt;
  DBusMessageIter top;
  if (!dbus_message_iter_init(reply.get(), &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
    return std::nullopt;
  }
  DBusMessageIter variant;
  dbus_message_iter_recurse(&top, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_BOOLEAN) return std::nullopt;
  dbus_bool_t value = FALSE;
  dbus_message_iter_get_basic(&variant, &value);
  return value != FALSE;
}

bool AccessibilitySwitch::setEnabled(bool enabled) const {
  const Connection connection = connect(busAddress_);
  if (!connection) return false;
  const Message request = propertyCall("Set");
  if (!request) return false;
  const char* interface = statusInterface;
  const char* property = enabledProperty;
  const dbus_bool_t value = enabled ? TRUE : FALSE;
  DBusMessageIter top, variant;
  dbus_message_iter_init_append(request.get(), &top);
  const bool built = dbus_message_iter_append_basic(&top, DBUS_TYPE_STRING, &interface) &&
                     dbus_message_iter_append_basic(&top, DBUS_TYPE_STRING, &property) &&
                     dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
  if (!built) return false;
  if (!dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value) ||
      !dbus_message_iter_close_container(&top, &variant)) {
    dbus_message_iter_abandon_container_if_open(&top, &variant);
    return false;
  }
  const Message reply = call(connection.get(), request.get());
  return reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
}

}  // namespace tovik::a11y
