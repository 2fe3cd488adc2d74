#pragma once

#include <optional>

#include "core/support/IsoDate.h"

namespace tovik {

// A countdown of a fixed length that can be paused and resumed: the undo offer after a
// cancelled take, and the HUD's notices. It never reads a clock; every answer that depends on
// time takes the current wall-clock time, so one value gives the same answers for the same
// moment. Exactly one of `deadline` (running) and `pausedRemaining` (paused) is present.
struct UndoCountdown {
  double duration = 0;                    // seconds, never negative
  std::optional<Date> deadline;           // while running
  std::optional<double> pausedRemaining;  // seconds left when paused

  // A negative or not-a-number length becomes 0; an infinite one is capped so that the
  // deadline stays a representable time.
  UndoCountdown(double duration, Date now);

  bool isPaused() const { return pausedRemaining.has_value(); }
  void pause(Date now);
  void resume(Date now);
  // Seconds left, never negative.
  double remaining(Date now) const;
  // The share of the duration left, from 0 to 1.
  double fraction(Date now) const;
  bool isExpired(Date now) const;

  // About 31 years: beyond any countdown the program shows, well inside the clock's range.
  static constexpr double maximumDuration = 1e9;

  bool operator==(const UndoCountdown&) const = default;
};

}  // namespace tovik
