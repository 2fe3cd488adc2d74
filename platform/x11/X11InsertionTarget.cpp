/*
 * Finds out what kind of place inserted text would land in, by joining the X window in front with
 * what accessibility says about its process. A read takes the window first, then asks for the
 * focused object on the session's queue, and hands both results to the classifier. The password
 * check works from focus events alone and compares their process with the one in front.
 */
#include "platform/x11/X11InsertionTarget.h"

#include <algorithm>
#include <cmath>

#include "platform/atspi/AtspiFocus.h"

namespace tovik::x11 {
namespace {

constexpr int kWalkBudget = 400;
// How long the dictation key's check waits for the focus events already sent.
constexpr double kFreshFocusWait = 0.05;

// The deadline caps the whole search at kWalkTimeouts message timeouts, on top of the limit on
// each message. An application that is not found and a search without a result both give unknown.
FocusedRole askedRole(atspi::Session& session, std::int32_t pid, int timeoutMs) {
  atspi::Ref<AtspiAccessible> app = atspi::applicationOf(pid);
  if (!app) return FocusedRole::unknown;
  const atspi::Deadline deadline =
      std::chrono::steady_clock::now() + atspi::kWalkTimeouts * std::chrono::milliseconds(timeoutMs);
  atspi::Ref<AtspiAccessible> focused = atspi::focusedObject(session, app.get(), pid, kWalkBudget, deadline);
  return focused ? atspi::focusedRole(focused.get()) : FocusedRole::unknown;
}

}  // namespace

DesktopInsertionTarget::Focus DesktopInsertionTarget::focusNow(std::int32_t pid, double messagingTimeout) {
  atspi::Session& session = atspi::Session::onQueue();
  if (!session.connected()) return {};
  // Seconds become whole milliseconds, 0.25 giving 250. Values that round to 0, such as 0.0004,
  // are raised to 1.
  const int timeoutMs = std::max(1, static_cast<int>(std::lround(messagingTimeout * 1000)));
  atspi_set_timeout(timeoutMs, 0);
  session.dispatchPending();
  const FocusedRole role = askedRole(session, pid, timeoutMs);
  session.dispatchPending();  // the focus events that came in while the application was asked
  // The role and the heard password field stay separate, so a role of unknown after a timeout does
  // not hide what the events said.
  return {role, atspi::Session::passwordFieldProcess() == pid};
}

std::unique_ptr<DesktopInsertionTarget> DesktopInsertionTarget::open(double messagingTimeout) {
  auto front = X11FrontmostApp::open();
  if (!front) return nullptr;
  atspi::Session::start();
  return std::unique_ptr<DesktopInsertionTarget>(new DesktopInsertionTarget(std::move(front), messagingTimeout));
}

Task<DesktopInsertionTarget::Focus> DesktopInsertionTarget::focusOf(std::int32_t pid, double messagingTimeout) {
  co_return co_await atspi::Session::queue().run([pid, messagingTimeout] { return focusNow(pid, messagingTimeout); });
}

Task<InsertionTarget> DesktopInsertionTarget::read() {
  const auto front = front_->frontWindow();
  if (!front) co_return InsertionTargets::classify(std::nullopt, false, FocusedRole::unknown, false);
  Focus focus;
  // A window that names no process keeps the default focus, unknown and not heard, and no
  // accessibility query is made.
  if (front->processID) focus = co_await focusOf(*front->processID, messagingTimeout_);
  co_return InsertionTargets::classify(front->windowClass, true, focus.role, focus.passwordFieldHeard);
}

std::function<bool()> passwordFieldFocused(bool fresh) {
  atspi::Session::start();
  std::shared_ptr<X11FrontmostApp> front = X11FrontmostApp::open();
  return [front, fresh] {
    const std::int32_t pid = fresh ? atspi::Session::passwordFieldProcessNow(kFreshFocusWait)
                                   : atspi::Session::passwordFieldProcess();
    // A process of 0 means no password field has the focus, which spares the query for the
    // application in front.
    if (pid == 0 || !front) return false;
    const auto app = front->current();
    // A password field focused in a process other than the one in front does not count.
    return app && app->processID == pid;
  };
}

}  // namespace tovik::x11
