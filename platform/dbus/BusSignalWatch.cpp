/*
 * Subscribes to one bus signal and passes its Boolean argument on through relay_. open() makes the
 * connection and registers the match before any watch exists, so a failure there leaves nothing to
 * undo but the connection. The constructor starts a thread in run(), which drains the messages
 * libdbus holds, hands them to take(), and sleeps in poll on the bus socket and wakeFd_. The
 * destructor cancels the relay, then stops and joins that thread.
 */
#include "platform/dbus/BusSignalWatch.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tovik::dbus {

BusSignalWatch::Signal BusSignalWatch::prepareForSleep() {
  return {"org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep"};
}

BusSignalWatch::Signal BusSignalWatch::screenSaverActiveChanged() {
  return {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
          "ActiveChanged"};
}

std::unique_ptr<BusSignalWatch> BusSignalWatch::open(const std::string& busAddress, Signal signal, Executor& main,
                                                     std::function<void(bool)> onSignal) {
  Connection connection = connect(busAddress, connectTimeoutMs);
  if (!connection) return nullptr;
  const std::string rule = "type='signal',sender='" + signal.sender + "',path='" + signal.path + "',interface='" +
                           signal.interface + "',member='" + signal.member + "'";
  const Message request(dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch"));
  if (!request) return nullptr;
  const char* text = rule.c_str();
  if (!dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) return nullptr;
  // Waiting for the reply is what shows a refusal. On a silent bus open() can block for about
  // three timeouts, some 3 s: authentication, Hello and this call.
  const Message reply = call(connection.get(), request.get(), connectTimeoutMs);
  if (!reply || dbus_message_get_type(reply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return nullptr;
  return std::unique_ptr<BusSignalWatch>(
      new BusSignalWatch(std::move(connection), std::move(signal), main, std::move(onSignal)));
}

BusSignalWatch::BusSignalWatch(Connection connection, Signal signal, Executor& main,
                               std::function<void(bool)> onSignal)
    : connection_(std::move(connection)),
      signal_(std::move(signal)),
      relay_(main, std::move(onSignal)),
      wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  thread_ = std::thread([this] { run(); });
}

BusSignalWatch::~BusSignalWatch() {
  // The order matters: the relay is cancelled first, stopping_ is set before the write that wakes
  // poll, and wakeFd_ is closed only after the join, since the thread polls it until then.
  relay_.cancel();
  stopping_.store(true);
  const std::uint64_t one = 1;
  if (wakeFd_ >= 0) (void)!::write(wakeFd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

void BusSignalWatch::run() {
  DBusConnection* connection = connection_.get();
  int fd = -1;
  if (!dbus_connection_get_unix_fd(connection, &fd)) return;
  while (!stopping_.load()) {
    // Messages libdbus has read already come first; then wait for the socket or the stop.
    while (dbus_connection_get_dispatch_status(connection) == DBUS_DISPATCH_DATA_REMAINS) {
      DBusMessage* message = dbus_connection_pop_message(connection);
      if (!message) break;
      take(message);
      dbus_message_unref(message);
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0 || stopping_.load()) return;
    // A timeout of 0 only moves bytes that are ready; the waiting is left to poll, which also
    // hears wakeFd_. A lost bus ends the thread.
    if (!dbus_connection_read_write(connection, 0) || !dbus_connection_get_is_connected(connection)) return;
  }
}

// The bus delivers only what the match names; the members are checked again all the same.
void BusSignalWatch::take(DBusMessage* message) {
  // Signals addressed to this connection, such as NameAcquired, arrive without a match and are
  // dropped here.
  if (!dbus_message_is_signal(message, signal_.interface.c_str(), signal_.member.c_str()) ||
      !dbus_message_has_path(message, signal_.path.c_str())) {
    return;
  }
  dbus_bool_t value = FALSE;
  DBusError error;
  dbus_error_init(&error);
  const bool read = dbus_message_get_args(message, &error, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
  dbus_error_free(&error);
  if (!read) return;
  relay_.deliver(value != FALSE);
}

}  // namespace tovik::dbus
