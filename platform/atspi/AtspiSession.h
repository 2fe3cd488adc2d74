#pragma once

// The process's one connection to the accessibility bus through libatspi, which is not
// thread-safe: every libatspi call of the process runs on queue() ("app.tovik.atspi"), and
// session() may be called only there. The connection is dispatched by a GLib context of its
// own that only this queue iterates, never the default context that Qt's event loop runs.
// The session follows focus events so that a read can name the focused object without
// walking the tree, and takes in what the bus sends five times a second even while nobody reads.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include <atspi/atspi.h>

#include "core/async/SerialQueue.h"

namespace tovik::atspi {

// A strong reference to a GObject of libatspi, released on the queue with its owner.
template <class T>
class Ref {
 public:
  Ref() = default;
  explicit Ref(T* adopted) noexcept : p_(adopted) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      p_ = other.p_;
      other.p_ = nullptr;
    }
    return *this;
  }
  ~Ref() { reset(); }

  static Ref retain(T* borrowed) { return Ref(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr); }
  T* get() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  void reset() noexcept {
    if (p_) g_object_unref(p_);
    p_ = nullptr;
  }

 private:
  T* p_ = nullptr;
};

class Session {
 public:
  static SerialQueue& queue();
  // The GLib context that carries every connection of libatspi; only queue() iterates it.
  static GMainContext* context();
  // The session, connected on first use; only on queue().
  static Session& onQueue();
  // Connects the session now (on its queue) so that it follows focus from here on.
  static void start();

  // The process whose password field last gained focus and still has it, as the focus
  // events told; 0 when the focus is elsewhere. Any thread.
  static std::int32_t passwordFieldProcess() { return passwordFieldProcess_.load(); }
  // The same after taking in what the bus has sent (the focus event of a field the user just
  // clicked), waiting for that at most `limit` (the queue may be busy with a long read).
  static std::int32_t passwordFieldProcessNow(double limit);

  // False when the accessibility bus could not be reached; reads then give nothing.
  bool connected() const { return connected_; }
  // Dispatches what arrived on the bus and on the applications' direct connections (focus
  // events among it).
  void dispatchPending();
  // The object that last gained focus anywhere on the desktop, if it still exists: named by
  // the focus events, or by the last read that had to look for it.
  AtspiAccessible* lastFocused() const { return lastFocused_.get(); }
  void rememberFocus(AtspiAccessible* object) { lastFocused_ = Ref<AtspiAccessible>::retain(object); }
  // The process behind an object, asked of the bus once per application connection (a unique
  // bus name is never given to another connection); -1 when the bus does not say.
  std::int64_t processOf(AtspiAccessible* object);

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // How often the session takes in what the bus sent while no read ran: the focus events
  // among it say when a password field is focused, which the dictation key must know at once.
  static constexpr double kIdleDrainInterval = 0.2;

 private:
  Session();
  static void onFocusEvent(AtspiEvent* event, void* data);
  void scheduleIdleDrain();

  GMainContext* context_ = nullptr;
  bool connected_ = false;
  Ref<AtspiEventListener> listener_;
  Ref<AtspiAccessible> lastFocused_;
  std::map<std::string, std::int64_t> processes_;  // by unique bus name
  inline static std::atomic<std::int32_t> passwordFieldProcess_{0};
};

}  // namespace tovik::atspi
