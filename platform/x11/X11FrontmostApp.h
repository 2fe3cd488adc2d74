#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/x11/X11Connection.h"
#include "system/insertion/FrontmostApp.h"

namespace tovik::x11 {

// The frontmost application on an EWMH desktop: the root's _NET_ACTIVE_WINDOW (where the
// window manager sets none, nothing is in front, wherever it parks the focus; without the
// property, the top-level window holding the input focus), its _NET_WM_PID (absent: no application),
// and its WM_CLASS: the class part stands for the bundle identifier, the instance part for
// the name. Never the title, which may name the user's documents. One connection of its own.
class X11FrontmostApp {
 public:
  // Null without a display.
  static std::unique_ptr<X11FrontmostApp> open(const char* displayName = nullptr);
  std::optional<FrontmostApp> current();

  // The window in front, whether or not it names its process.
  struct FrontWindow {
    std::optional<std::string> windowClass;
    std::optional<std::string> instance;
    std::optional<std::int32_t> processID;
  };
  // Nothing when no application window is in front: the active window is None, or (without
  // an active window) the focus is on none, the root, or a window with neither class nor pid.
  std::optional<FrontWindow> frontWindow();
  // Makes FrontmostApp::current() read through a shared instance on the program's display.
  static void install();

  // Asks the window manager to activate the top-level window of process `processID` (the
  // topmost of the client windows whose _NET_WM_PID names it) with a _NET_ACTIVE_WINDOW
  // message as a user's direct request. False when no client window names the process (it
  // has quit) or there is no display. Opens a connection of its own for the call.
  static bool activate(std::int32_t processID, const char* displayName = nullptr);

 private:
  explicit X11FrontmostApp(std::unique_ptr<X11Connection> connection) : connection_(std::move(connection)) {}
  // The active window; nothing when the root has no such property, None when it names none.
  std::optional<unsigned long> activeWindow();
  unsigned long focusTopLevel();

  std::mutex mutex_;
  std::unique_ptr<X11Connection> connection_;
};

}  // namespace tovik::x11
