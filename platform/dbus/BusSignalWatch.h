#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/async/Executor.h"
#include "core/async/Relay.h"
#include "platform/dbus/PrivateBus.h"

namespace tovik::dbus {

// Follows one signal with a Boolean argument that a named service sends on a bus: logind's
// PrepareForSleep on the system bus, the screen saver's ActiveChanged on the session bus.
// Only the connection that owns the service's well-known name is heard (the bus itself
// matches the sender by that name), so another client sending the same signal is ignored.
//
// A private connection read by a thread of its own; each signal's argument reaches
// `onSignal` on `main`. Nothing reaches it after the watch is destroyed, not even a signal
// already on its way. A bus that goes away ends the watch quietly.
class BusSignalWatch {
 public:
  struct Signal {
    std::string sender;  // the service's well-known name
    std::string path;
    std::string interface;
    std::string member;
  };

  static constexpr int connectTimeoutMs = 1000;

  // logind's announcement around suspend: true before sleeping, false after waking.
  static Signal prepareForSleep();
  // The screen saver (and the lock screen) coming on and going off.
  static Signal screenSaverActiveChanged();

  // Null when the bus cannot be reached or refuses the subscription.
  static std::unique_ptr<BusSignalWatch> open(const std::string& busAddress, Signal signal, Executor& main,
                                              std::function<void(bool)> onSignal);
  BusSignalWatch(const BusSignalWatch&) = delete;
  BusSignalWatch& operator=(const BusSignalWatch&) = delete;
  // Stops the reading thread and waits for it. On `main`.
  ~BusSignalWatch();

 private:
  BusSignalWatch(Connection connection, Signal signal, Executor& main, std::function<void(bool)> onSignal);
  void run();
  void take(DBusMessage* message);

  Connection connection_;
  Signal signal_;
  Relay<bool> relay_;
  int wakeFd_ = -1;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace tovik::dbus
