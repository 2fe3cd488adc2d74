#pragma once

#include <functional>
#include <memory>

#include "core/async/Executor.h"
#include "core/async/Relay.h"
#include "platform/x11/ConnectionReader.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11FrontmostApp.h"

namespace tovik::x11 {

// Tells of every application that comes to the front: each change of the root window's
// _NET_ACTIVE_WINDOW (PropertyNotify, on a connection of its own, read by a thread of its
// own) is read as the frontmost application then and handed to `onActivated` on `main`. A
// change to no application window says nothing. Nothing reaches the handler after the watch
// is destroyed, not even a change already on its way.
class X11ActiveWindowWatch {
 public:
  // Null without a display.
  static std::unique_ptr<X11ActiveWindowWatch> open(Executor& main,
                                                    std::function<void(const FrontmostApp&)> onActivated,
                                                    const char* displayName = nullptr);
  X11ActiveWindowWatch(const X11ActiveWindowWatch&) = delete;
  X11ActiveWindowWatch& operator=(const X11ActiveWindowWatch&) = delete;
  ~X11ActiveWindowWatch();

 private:
  X11ActiveWindowWatch(std::unique_ptr<X11Connection> connection, std::unique_ptr<X11FrontmostApp> front,
                       Executor& main, std::function<void(const FrontmostApp&)> onActivated);
  void drain();

  std::unique_ptr<X11Connection> connection_;
  std::unique_ptr<X11FrontmostApp> front_;
  Relay<FrontmostApp> relay_;
  unsigned long activeWindowAtom_ = 0;
  std::unique_ptr<ConnectionReader> reader_;  // last: its thread uses everything above
};

}  // namespace tovik::x11
