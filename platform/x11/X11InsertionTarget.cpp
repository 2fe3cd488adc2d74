#include "platform/x11/X11InsertionTarget.h"

#include <algorithm>
#include <cmath>

#include "platform/atspi/AtspiFocus.h"

namespace tovik::x11 {
namespace {

constexpr int kWalkBudget = 400;
// How long the dictation key's check waits for the focus events already sent.
constexpr double kFreshFocusWait = 0.05;

FocusedRole roleNow(std::int32_t pid, double messagingTimeout) {
  atspi::Session& session = atspi::Session::onQueue();
  if (!session.connected()) return FocusedRole::unknown;
  const int timeoutMs = std::max(1, static_cast<int>(std::lround(messagingTimeout * 1000)));
  atspi_set_timeout(timeoutMs, 0);
  session.dispatchPending();
  atspi::Ref<AtspiAccessible> app = atspi::applicationOf(pid);
  if (!app) return FocusedRole::unknown;
  const atspi::Deadline deadline =
      std::chrono::steady_clock::now() + atspi::kWalkTimeouts * std::chrono::milliseconds(timeoutMs);
  atspi::Ref<AtspiAccessible> focused = atspi::focusedObject(session, app.get(), pid, kWalkBudget, deadline);
  return focused ? atspi::focusedRole(focused.get()) : FocusedRole::unknown;
}

}  // namespace

std::unique_ptr<DesktopInsertionTarget> DesktopInsertionTarget::open(double messagingTimeout) {
  auto front = X11FrontmostApp::open();
  if (!front) return nullptr;
  atspi::Session::start();
  return std::unique_ptr<DesktopInsertionTarget>(new DesktopInsertionTarget(std::move(front), messagingTimeout));
}

Task<FocusedRole> DesktopInsertionTarget::roleOf(std::int32_t pid, double messagingTimeout) {
  co_return co_await atspi::Session::queue().run([pid, messagingTimeout] { return roleNow(pid, messagingTimeout); });
}

Task<InsertionTarget> DesktopInsertionTarget::read() {
  const auto front = front_->frontWindow();
  if (!front) co_return InsertionTargets::classify(std::nullopt, false, FocusedRole::unknown);
  FocusedRole role = FocusedRole::unknown;
  if (front->processID) role = co_await roleOf(*front->processID, messagingTimeout_);
  co_return InsertionTargets::classify(front->windowClass, true, role);
}

std::function<bool()> passwordFieldFocused(bool fresh) {
  atspi::Session::start();
  std::shared_ptr<X11FrontmostApp> front = X11FrontmostApp::open();
  return [front, fresh] {
    const std::int32_t pid = fresh ? atspi::Session::passwordFieldProcessNow(kFreshFocusWait)
                                   : atspi::Session::passwordFieldProcess();
    if (pid == 0 || !front) return false;
    const auto app = front->current();
    return app && app->processID == pid;
  };
}

}  // namespace tovik::x11
