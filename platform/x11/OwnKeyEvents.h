#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>

typedef struct _XDisplay Display;

namespace tovik::x11 {

// The program's own synthetic key events, so that the key tap can tell them apart. XTest
// carries no tag, so whoever sends a key through XTest registers it here first; the tap
// counts an XTest event that matches a pending entry (and uses the entry up) but neither
// reports it nor hands it to the decider. Only matching events: the tests drive the
// dictation key through XTest too. An entry nobody matched lapses after a while, so that a
// lost event cannot hide a later real one. Thread-safe.
class OwnKeyEvents {
 public:
  static constexpr std::chrono::milliseconds kLifetime{2000};

  static OwnKeyEvents& shared();

  // Before sending a press or release of `xKeycode` through XTest.
  void expect(std::uint8_t xKeycode, bool press);
  // True when an XTest event matches a pending entry; the entry is used up.
  bool consume(std::uint8_t xKeycode, bool press);

 private:
  struct Entry {
    std::uint8_t xKeycode;
    bool press;
    std::chrono::steady_clock::time_point expires;
  };
  std::mutex mutex_;
  std::deque<Entry> pending_;
};

// A press and release of the left Control key through XTest, registered as the program's
// own: held under an Alt or Super key, it makes that key's release no lone press.
void tapOwnControl(Display* display);

}  // namespace tovik::x11
