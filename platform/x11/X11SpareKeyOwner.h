#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/Relay.h"
#include "platform/x11/ConnectionReader.h"
#include "platform/x11/SpareKeys.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11SpareKeymap.h"
#include "platform/x11/X11TargetWatch.h"

union _XEvent;

namespace tovik::x11 {

// The one owner of a display's spare keycodes while its connection lasts: the posters of every
// insertion type through it (SpareKeys says which spare carries what and who may still read
// it). On a connection of its own it remaps the spares, sends the round trips that prove a
// window has read its keys, and hears the answers, the windows' ends and the keymap's changes
// (a thread of its own reads the connection and hands them to the main executor). A spare goes
// back (no symbols again) once no window may still read it and no typing is under way: after
// its window's answer, after the window is gone, or when the owner is destroyed at quit. Never
// after a fixed time: a window stopped for minutes reads its keys as typed when it resumes.
//
// Another program may change the keymap at any time (setxkbmap, xmodmap, a keyboard plugged
// in). The owner writes a keycode only where it still carries what the owner believes (read
// and written under a server grab), so a key another program set is kept and forgotten as a
// spare; and it hears every change (XKB's new-keyboard and map notifications: Xlib keeps the
// core MappingNotify to itself) and reads the keymap again. X11SpareKeymap records what the
// owner mapped, so that a program killed before it could map them back leaves nothing behind.
//
// Qt 5 applications drop the active layout group whenever the keymap changes and read the
// first group's keys until the group changes again; so after every remap and restore, when a
// group other than the first is locked, the owner locks the first group and then the active
// one again, which leaves the server's state as it was and tells every client the group.
//
// Lives on the main executor, as do the posters that use it. Once its connection is lost it
// types nothing: the program opens another.
class X11SpareKeyOwner {
 public:
  // Null without a display.
  static std::shared_ptr<X11SpareKeyOwner> open(Executor& main, Clock& clock, const char* displayName = nullptr);
  X11SpareKeyOwner(const X11SpareKeyOwner&) = delete;
  X11SpareKeyOwner& operator=(const X11SpareKeyOwner&) = delete;
  // Maps every spare back.
  ~X11SpareKeyOwner();

  // While one lives, no spare goes back; it reads the keymap again when made (another program
  // may have changed it).
  class Typing {
   public:
    explicit Typing(X11SpareKeyOwner& owner);
    Typing(const Typing&) = delete;
    Typing& operator=(const Typing&) = delete;
    ~Typing();

   private:
    X11SpareKeyOwner& owner_;
  };
  // A run's spares, held from its plan to its last press.
  class Hold {
   public:
    Hold(X11SpareKeyOwner& owner, std::vector<std::uint8_t> keycodes);
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    X11SpareKeyOwner& owner_;
    std::vector<std::uint8_t> keycodes_;
  };

  const SpareKeys& spares() const { return spares_; }
  bool isLost() const { return connection_->isLost(); }

  // The window that has the focus now, as a typing's keys will reach it.
  SpareKeys::Typist focusedTypist();
  // SpareKeys::plan; when the characters need more spares than are free, the presses a minute
  // old that no window will show it read are taken back first.
  SpareKeys::Run plan(const SpareKeys::Typist& typist, std::span<const char32_t> characters, bool mayWait);
  // False, mapping nothing, when another program changed a spare of the remaps: the keymap is
  // read again (keymapChanges() counts it) and the run is to be planned again. Throws
  // KeyEventPostingError::eventCreationFailed when the server refuses.
  bool remap(const std::vector<SpareKeys::Remap>& remaps);
  void pressed(std::uint8_t keycode, SpareKeys::Target target);
  // A round trip through the target that covers every press so far (the caller's presses are
  // on the server already); its ticket, or nothing for a window that does not take part.
  std::optional<long> prove(SpareKeys::Target target);
  // Whether that round trip came back (or the window is gone).
  bool proven(long ticket) const { return !checks_.contains(ticket); }

  // How many changes of the keymap by other programs the owner has heard.
  std::uint64_t keymapChanges() const { return keymapChanges_; }
  // Whether another program changed the keymap since keymapChanges() was `count`, counting
  // every change the server made before this call (a round trip).
  bool keymapChangedSince(std::uint64_t count);

 private:
  struct Check {
    SpareKeys::Target target = 0;
    std::uint64_t upTo = 0;  // the presses it proves
  };
  // The keycodes an XKB map notification names (or the whole keymap, for a new keyboard).
  struct KeymapNote {
    bool whole = false;
    int first = 256, last = -1;
  };

  X11SpareKeyOwner(std::unique_ptr<X11Connection> connection, Executor& main, Clock& clock);
  void drain();
  bool noteKeymap(const _XEvent& event);
  void heard(const X11TargetWatch::Heard& heard);
  void settle();
  void keymapNoted(const std::vector<KeymapNote>& notes);
  void readKeymap();
  void mapBack(const std::vector<std::uint8_t>& keycodes);
  void record();
  bool keepsItsPresses(SpareKeys::Target target);
  void reannounceGroup();
  void synced();

  std::unique_ptr<X11Connection> connection_;
  Clock& clock_;
  X11TargetWatch watch_;
  X11SpareKeymap keymap_;
  SpareKeys spares_;
  int xkbEvent_ = -1;  // the XKB extension's event code
  std::map<SpareKeys::Target, unsigned long> pingWindows_;  // the windows typed to, watched for their end
  std::map<long, Check> checks_;                            // round trips not answered yet
  int typings_ = 0;
  std::uint64_t keymapChanges_ = 0;
  // The keymap notes the reader took off the queue; the mutex spans taking an event and noting
  // it, so that the main thread, after a round trip, finds every note in the queue or here.
  std::mutex keymapMutex_;
  std::vector<KeymapNote> keymapNotes_;
  Relay<X11TargetWatch::Heard> relay_;
  std::unique_ptr<ConnectionReader> reader_;  // last: its thread uses everything above
};

}  // namespace tovik::x11
