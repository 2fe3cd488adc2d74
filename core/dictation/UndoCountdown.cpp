/*
 * Keeps a countdown either as a wall-clock deadline or as a frozen number of seconds. pause turns
 * the first into the second and resume turns it back, so the queries just read whichever is
 * present.
 */
#include "core/dictation/UndoCountdown.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tovik {
namespace {

Date plusSeconds(Date time, double seconds) {
  return time + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

double secondsBetween(Date from, Date to) { return std::chrono::duration<double>(to - from).count(); }

}  // namespace

UndoCountdown::UndoCountdown(double length, Date now) {
  duration = length >= 0 ? std::min(length, maximumDuration) : 0;  // NaN fails the comparison
  deadline = plusSeconds(now, duration);
}

void UndoCountdown::pause(Date now) {
  if (isPaused()) return;
  // Paused 3 s into a 5 s countdown, this stores 2, and resume sets the deadline 2 s after its own
  // `now`. Past the deadline it stores 0, so the countdown stays expired.
  pausedRemaining = deadline ? std::max(0.0, secondsBetween(now, *deadline)) : 0.0;
  deadline.reset();
}

void UndoCountdown::resume(Date now) {
  if (!isPaused()) return;
  deadline = plusSeconds(now, *pausedRemaining);
  pausedRemaining.reset();
}

double UndoCountdown::remaining(Date now) const {
  if (pausedRemaining) return *pausedRemaining;
  if (deadline) return std::max(0.0, secondsBetween(now, *deadline));
  return 0;
}

double UndoCountdown::fraction(Date now) const {
  if (!(duration > 0)) return 0;
  // A wall clock set back can leave more time than the whole duration; the clamp holds the share
  // at 1.
  return std::clamp(remaining(now) / duration, 0.0, 1.0);
}

bool UndoCountdown::isExpired(Date now) const {
  if (pausedRemaining) return *pausedRemaining <= 0;
  if (deadline) return remaining(now) <= 0;
  return true;
}

}  // namespace tovik
