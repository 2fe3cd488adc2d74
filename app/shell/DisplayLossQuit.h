#pragma once

#include <functional>

namespace tovik::app {

// Losing the display is a quit. Qt's xcb plugin ends the process with exit(1) from inside the
// event loop when its connection breaks (a logout, the X server gone): the program's quit never
// runs, and exit's finalisers tear down what the recogniser's thread still decodes with. exit()
// runs the calling thread's thread_local destructors before any atexit handler or static
// destructor (glibc), so a guard kept in a thread_local of the GUI thread has the first word:
// while armed, when the display is lost, it runs the quit there, and the exit then goes on.
// One per process, on the GUI thread.
class DisplayLossQuit {
 public:
  // Armed on the calling thread until destroyed: an exit of that thread meanwhile runs `quit`
  // once, if `displayLost` holds then.
  DisplayLossQuit(std::function<bool()> displayLost, std::function<void()> quit);
  ~DisplayLossQuit();
  DisplayLossQuit(const DisplayLossQuit&) = delete;
  DisplayLossQuit& operator=(const DisplayLossQuit&) = delete;
};

}  // namespace tovik::app
