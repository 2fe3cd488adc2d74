#pragma once

#include <vector>

#include "platform/x11/X11Connection.h"

union _XEvent;

namespace tovik::x11 {

// The windows typed keys go to, followed on the spare-key owner's connection: which one has the
// focus, the round trip through it that proves it has read the keys sent before, and its end.
// The round trip is the window manager's liveness check (_NET_WM_PING): the window answers
// when its event loop reaches the check, so the answer proves it has handled every event sent
// before it, key presses included. The answer goes to the root window, heard while listen() is
// on. xterm does not take part.
class X11TargetWatch {
 public:
  struct Target {
    unsigned long window = 0;      // the application's top-level window; 0: no window has the focus
    unsigned long pingWindow = 0;  // the window that answers the check; 0: none does
  };
  // What the connection's events told.
  struct Heard {
    std::vector<long> answers;         // the stamps of checks answered
    std::vector<unsigned long> gone;   // watched windows destroyed
    bool keymap = false;               // a keymap change was noted (the owner's to read)
    bool empty() const { return answers.empty() && gone.empty() && !keymap; }
  };

  explicit X11TargetWatch(X11Connection& connection);

  // The window that has the focus now (round trips).
  Target focused();
  // Sends a check behind everything sent on the connection so far (the caller flushes); its stamp.
  long ping(unsigned long pingWindow);
  // Toolkits send the answer with the structure or the substructure mask of the root: both are
  // heard while this is on.
  void listen(bool on);
  // The window's destruction is heard from now on; false when it is gone already (a round trip).
  bool watch(unsigned long window);
  // Any thread: what one event of the connection tells.
  void note(const _XEvent& event, Heard& heard) const;

 private:
  X11Connection& connection_;
  unsigned long protocols_ = 0, ping_ = 0, wmState_ = 0;  // atoms
};

}  // namespace tovik::x11
