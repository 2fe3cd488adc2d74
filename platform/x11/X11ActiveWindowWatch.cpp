/*
 * Turns property changes on the root window into reports of the application then in front. The
 * watch keeps two connections: one only receives the root's events, while front_ queries over the
 * other. The reader calls drain(), which folds everything queued into at most one query and hands
 * the result to the relay.
 */
#include "platform/x11/X11ActiveWindowWatch.h"

#include <X11/Xlib.h>

namespace tovik::x11 {

std::unique_ptr<X11ActiveWindowWatch> X11ActiveWindowWatch::open(Executor& main,
                                                                  std::function<void(const FrontmostApp&)> onActivated,
                                                                  const char* displayName) {
  auto connection = X11Connection::open(displayName);
  auto front = X11FrontmostApp::open(displayName);
  if (!connection || !front) return nullptr;
  return std::unique_ptr<X11ActiveWindowWatch>(
      new X11ActiveWindowWatch(std::move(connection), std::move(front), main, std::move(onActivated)));
}

X11ActiveWindowWatch::X11ActiveWindowWatch(std::unique_ptr<X11Connection> connection,
                                           std::unique_ptr<X11FrontmostApp> front, Executor& main,
                                           std::function<void(const FrontmostApp&)> onActivated)
    : connection_(std::move(connection)),
      front_(std::move(front)),
      relay_(main, std::move(onActivated)) {
  Display* display = connection_->display();
  activeWindowAtom_ = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  // The sync makes sure the server has this selection in place before the reader starts, and
  // drain() also needs the atom set above.
  XSelectInput(display, DefaultRootWindow(display), PropertyChangeMask);
  connection_->sync();
  reader_ = std::make_unique<ConnectionReader>(*connection_, [this] { drain(); });
}

X11ActiveWindowWatch::~X11ActiveWindowWatch() {
  relay_.cancel();
  reader_.reset();
}

void X11ActiveWindowWatch::drain() {
  Display* display = connection_->display();
  bool changed = false;
  // XNextEvent blocks on an empty queue, so XPending is asked before each read.
  while (XPending(display) > 0 && !connection_->isLost()) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == PropertyNotify && event.xproperty.atom == activeWindowAtom_) changed = true;
  }
  if (!changed) return;
  const std::optional<FrontmostApp> app = front_->current();
  if (!app) return;
  relay_.deliver(*app);
}

}  // namespace tovik::x11
