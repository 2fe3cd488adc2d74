/*
 * Reads and writes one boolean D-Bus property on the accessibility bus launcher. Both methods
 * follow the same path: open a connection, build a Properties request, send it with a bounded wait
 * and check the shape of the reply. Nothing is kept between calls except the configured address.
 * Failures come back as nullopt or false.
 */
#include "platform/a11y/AccessibilitySwitch.h"

#include <dbus/dbus.h>

#include "platform/dbus/PrivateBus.h"

namespace tovik::a11y {
namespace {

constexpr const char* launcherName = "org.a11y.Bus";
constexpr const char* launcherPath = "/org/a11y/bus";
constexpr const char* statusInterface = "org.a11y.Status";
constexpr const char* enabledProperty = "IsEnabled";
// The property is reached through the standard Properties interface, so statusInterface travels as
// the first argument, not as the interface of the message.
constexpr const char* propertiesInterface = "org.freedesktop.DBus.Properties";

using dbus::Message;

Message call(DBusConnection* connection, DBusMessage* request) {
  return dbus::call(connection, request, AccessibilitySwitch::callTimeoutMs);
}

dbus::Connection connect(const std::string& configured) {
  // The session address is looked up here on each call, so a later change of it is noticed.
  return dbus::connect(configured.empty() ? dbus::sessionBusAddress() : configured, AccessibilitySwitch::callTimeoutMs);
}

Message propertyCall(const char* method) {
  return Message(dbus_message_new_method_call(launcherName, launcherPath, propertiesInterface, method));
}

}  // namespace

AccessibilitySwitch::AccessibilitySwitch(std::string busAddress) : busAddress_(std::move(busAddress)) {}

std::optional<bool> AccessibilitySwitch::isEnabled() const {
  const dbus::Connection connection = connect(busAddress_);
  if (!connection) return std::nullopt;
  const Message request = propertyCall("Get");
  if (!request) return std::nullopt;
  const char* interface = statusInterface;
  const char* property = enabledProperty;
  // libdbus takes the address of the string pointer, hence the local variables. The arguments must
  // come in the order interface, property.
  if (!dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property,
                                DBUS_TYPE_INVALID)) {
    return std::nullopt;
  }
  const Message reply = call(connection.get(), request.get());
  if (!reply) return std::nullopt;
  DBusMessageIter top;
  // Get wraps its value in a variant. An error reply that carries a message string fails this test
  // and gives nullopt, not false.
  if (!dbus_message_iter_init(reply.get(), &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
    return std::nullopt;
  }
  DBusMessageIter variant;
  dbus_message_iter_recurse(&top, &variant);
  if (dbus_message_iter_get_arg_type(&variant) != DBUS_TYPE_BOOLEAN) return std::nullopt;
  // libdbus writes a 32-bit dbus_bool_t, so reading straight into a C++ bool would overrun it.
  dbus_bool_t value = FALSE;
  dbus_message_iter_get_basic(&variant, &value);
  return value != FALSE;
}

bool AccessibilitySwitch::setEnabled(bool enabled) const {
  const dbus::Connection connection = connect(busAddress_);
  if (!connection) return false;
  const Message request = propertyCall("Set");
  if (!request) return false;
  const char* interface = statusInterface;
  const char* property = enabledProperty;
  const dbus_bool_t value = enabled ? TRUE : FALSE;
  DBusMessageIter top, variant;
  dbus_message_iter_init_append(request.get(), &top);
  // Set takes interface, property and a variant. The && chain stops at the first failure, so when
  // built is false no container is open.
  const bool built = dbus_message_iter_append_basic(&top, DBUS_TYPE_STRING, &interface) &&
                     dbus_message_iter_append_basic(&top, DBUS_TYPE_STRING, &property) &&
                     dbus_message_iter_open_container(&top, DBUS_TYPE_VARIANT, DBUS_TYPE_BOOLEAN_AS_STRING, &variant);
  if (!built) return false;
  if (!dbus_message_iter_append_basic(&variant, DBUS_TYPE_BOOLEAN, &value) ||
      !dbus_message_iter_close_container(&top, &variant)) {
    // An opened container must be closed or abandoned before the message is released.
    dbus_message_iter_abandon_container_if_open(&top, &variant);
    return false;
  }
  const Message reply = call(connection.get(), request.get());
  // Any reply other than a method return, such as an error, counts as a refusal.
  return reply && dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
}

}  // namespace tovik::a11y
