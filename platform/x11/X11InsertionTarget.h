#pragma once

#include <functional>
#include <memory>

#include "platform/x11/X11FrontmostApp.h"
#include "system/insertion/InsertionTarget.h"

namespace tovik::x11 {

// The insertion target on the desktop: the window in front (EWMH, its class) and the role of
// its application's focused object over AT-SPI, read on the accessibility session's queue with
// each message bounded by `messagingTimeout`, with the session's focus events taken in before
// and after: a password field of that process that they say has the focus is one, whether or
// not the application answered in time. An application that shows nothing over AT-SPI is
// judged by its window class alone.
class DesktopInsertionTarget final : public InsertionTargetReading {
 public:
  // Null without a display. Starts the accessibility session, so that it follows focus.
  static std::unique_ptr<DesktopInsertionTarget> open(double messagingTimeout = 0.25);
  Task<InsertionTarget> read() override;

 private:
  // The focused object's role as asked, and whether the focus events say a password field of
  // the process has the focus.
  struct Focus {
    FocusedRole role = FocusedRole::unknown;
    bool passwordFieldHeard = false;
  };
  DesktopInsertionTarget(std::unique_ptr<X11FrontmostApp> front, double messagingTimeout)
      : front_(std::move(front)), messagingTimeout_(messagingTimeout) {}
  static Task<Focus> focusOf(std::int32_t pid, double messagingTimeout);
  // Only on the session's queue.
  static Focus focusNow(std::int32_t pid, double messagingTimeout);

  std::unique_ptr<X11FrontmostApp> front_;
  double messagingTimeout_;
};

// The desktop's secure input: the focused object is a password field of the application in
// front, as the accessibility session's focus events tell. `fresh`: taking in the events
// already sent first (blocks at most 50 ms; for the dictation key's press), else as last
// taken in (never blocks). Starts the session.
std::function<bool()> passwordFieldFocused(bool fresh);

}  // namespace tovik::x11
