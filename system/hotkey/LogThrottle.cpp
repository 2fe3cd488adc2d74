/*
 * Limits repeated log lines by remembering when the recent ones were let through.
 */
#include "system/hotkey/LogThrottle.h"

#include <utility>

#include "system/hotkey/KeyTime.h"

namespace tovik {

LogThrottle::Verdict LogThrottle::allow(double now) {
  // With a window of 600, a line let through at 0 frees its place at 600. Dropped lines are not
  // stored, so they never prolong the wait.
  std::erase_if(times_, [&](double t) { return keytime::reached(now, t + window_); });
  if (static_cast<int>(times_.size()) < maxLines_) {
    times_.push_back(now);
    return Verdict::log(std::exchange(suppressed_, 0));
  }
  ++suppressed_;
  return Verdict::drop();
}

std::string withSuppressedCount(std::string line, int suppressed) {
  if (suppressed >= 1) line += " (+" + std::to_string(suppressed) + " not logged)";
  return line;
}

bool ThrottledLog::write(std::string line, double now) {
  const auto verdict = throttle_.allow(now);
  if (!verdict.logged) return false;
  if (sink_) sink_(withSuppressedCount(std::move(line), verdict.suppressed));
  return true;
}

}  // namespace tovik
