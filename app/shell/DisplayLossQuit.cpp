#include "app/shell/DisplayLossQuit.h"

#include <utility>

namespace tovik::app {
namespace {

struct ExitWatch {
  std::function<bool()> displayLost;
  std::function<void()> quit;

  // Runs at the thread's end: armed, that is an exit() from within the event loop.
  ~ExitWatch() {
    const std::function<void()> armed = std::exchange(quit, {});
    if (armed && displayLost && displayLost()) armed();
  }
};

// Made on the first arming, which registers its destructor with the thread's exit.
thread_local ExitWatch watch;

}  // namespace

DisplayLossQuit::DisplayLossQuit(std::function<bool()> displayLost, std::function<void()> quit) {
  watch.displayLost = std::move(displayLost);
  watch.quit = std::move(quit);
}

DisplayLossQuit::~DisplayLossQuit() {
  watch.quit = {};
  watch.displayLost = {};
}

}  // namespace tovik::app
