/*
 * Keeps a running count of key events seen by the whole server, fed by a recording context. The
 * context is created and later released on the control connection, while the data connection
 * carries the recorded events to the reader thread. That thread runs the callback, which updates
 * the held-key table and the atomic count; other threads read only the count.
 */
#include "platform/x11/X11KeyEventCounter.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "system/hotkey/X11KeyMap.h"

namespace tovik::x11 {

namespace {

void onRecorded(char* self, XRecordInterceptData* data) {
  // Replies that carry no event from the server, such as the one marking the start of recording,
  // are skipped, but their data is freed all the same.
  if (data->category == XRecordFromServer && data->data_len > 0) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data->data);
    // The first byte of a core event is its type, whose top bit only marks events sent by a
    // client; the second byte is the keycode.
    reinterpret_cast<X11KeyEventCounter*>(self)->noteRecorded(bytes[0] & 0x7f, bytes[1]);
  }
  XRecordFreeData(data);
}

}  // namespace

std::unique_ptr<X11KeyEventCounter> X11KeyEventCounter::create() {
  auto control = X11Connection::open();
  auto data = X11Connection::open();
  if (!control || !data) return nullptr;
  int major = 0, minor = 0;
  if (!XRecordQueryVersion(control->display(), &major, &minor)) return nullptr;

  XRecordRange* range = XRecordAllocRange();
  if (!range) return nullptr;
  range->device_events.first = KeyPress;
  range->device_events.last = KeyRelease;
  XRecordClientSpec clients = XRecordAllClients;
  const XRecordContext context = XRecordCreateContext(control->display(), 0, &clients, 1, &range, 1);
  XFree(range);
  // The round trip also ensures that the server knows the context before the other connection
  // names it.
  if (!context || !control->sync().empty()) return nullptr;
  auto counter =
      std::unique_ptr<X11KeyEventCounter>(new X11KeyEventCounter(std::move(control), std::move(data), context));
  // The callback gets a raw pointer to the counter, which stays valid because the object lives on
  // the heap and its destructor joins the reader. On failure that destructor still frees the
  // context, with no thread to join.
  if (!XRecordEnableContextAsync(counter->data_->display(), context, &onRecorded,
                                 reinterpret_cast<char*>(counter.get()))) {
    return nullptr;
  }
  counter->reader_ = std::thread([c = counter.get()] { c->read(); });
  return counter;
}

X11KeyEventCounter::X11KeyEventCounter(std::unique_ptr<X11Connection> control, std::unique_ptr<X11Connection> data,
                                       unsigned long context)
    : control_(std::move(control)), data_(std::move(data)), context_(context) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

X11KeyEventCounter::~X11KeyEventCounter() {
  stopping_.store(true);
  if (reader_.joinable()) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeFd_, &one, sizeof one);
    reader_.join();
  }
  // Only the control connection is used here, after the reader has ended, so no callback runs
  // while the context is taken down.
  if (!control_->isLost()) {
    XRecordDisableContext(control_->display(), context_);
    XRecordFreeContext(control_->display(), context_);
    control_->sync();
  }
  ::close(wakeFd_);
}

void X11KeyEventCounter::read() {
  Display* display = data_->display();
  pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
  while (!stopping_.load() && !data_->isLost()) {
    // This handles what has already arrived and returns without waiting; the waiting is left to
    // poll, which the eventfd can also end.
    XRecordProcessReplies(display);
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) break;
  }
}

void X11KeyEventCounter::noteRecorded(std::uint8_t type, std::uint8_t keycode) {
  const auto code = X11KeyMap::keyCodeFor(keycode);
  const bool isModifier = !X11KeyMap::modifierOfKey(code).isEmpty() || code == KeyCode::capsLock;
  if (type == KeyPress) {
    // A modifier press counts only if the key was not already held. Press, press, press, release
    // adds 2 for Shift (first press and release) and 3 for a letter key (its presses).
    if (!(isModifier && held_[keycode])) count_.fetch_add(1);
    held_[keycode] = true;
  } else if (type == KeyRelease) {
    if (isModifier) count_.fetch_add(1);
    held_[keycode] = false;
  }
}

}  // namespace tovik::x11
