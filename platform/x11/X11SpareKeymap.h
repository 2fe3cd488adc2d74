#pragma once

#include <cstdint>
#include <vector>

#include "platform/x11/SpareKeys.h"
#include "platform/x11/X11Connection.h"

namespace tovik::x11 {

// The keymap side of the spare keys, on the spare-key owner's connection: reading every
// keycode's first two levels, putting two characters on a spare (the TWO_LEVEL key type, which
// Caps Lock does not touch: the second is pressed with Shift), emptying one again, and the
// record of what this owner mapped. The record is a property of the root window (it lives
// exactly as long as the server), tagged with a window of this connection (which the server
// destroys when the connection ends, however the program ended): a program that starts takes
// back the spares that a dead one left carrying what it recorded. Reads and writes that must
// see nothing in between are made under an X11ServerGrab.
class X11SpareKeymap {
 public:
  explicit X11SpareKeymap(X11Connection& connection);

  // Every keycode, from the top (the keycodes past the keyboard's own keys first).
  std::vector<SpareKeys::Found> read();
  void map(const std::vector<SpareKeys::Remap>& remaps);
  void empty(const std::vector<std::uint8_t>& keycodes);
  // What this owner has mapped now, in place of its last record (under an X11ServerGrab).
  void record(const std::vector<SpareKeys::Remap>& carried);
  // Empties the keycodes that programs no longer connected recorded and that still carry what
  // they recorded, and drops their records (under an X11ServerGrab).
  void takeBackLeftovers();
  // Whether the process of the window (_NET_WM_PID) is stopped (SIGSTOP, a debugger).
  bool processStopped(unsigned long window);

 private:
  std::vector<long> readRecord();
  void writeRecord(const std::vector<long>& entries);

  X11Connection& connection_;
  unsigned long tag_ = 0;                       // this connection's window
  unsigned long recordAtom_ = 0, pidAtom_ = 0;  // atoms
};

}  // namespace tovik::x11
