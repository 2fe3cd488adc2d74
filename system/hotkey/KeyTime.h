#pragma once

namespace tovik::keytime {

// Key timings are seconds of uptime held in doubles, and a deadline is often a sum of such
// values (a press time plus a window). Rounding must not move an edge: a moment that equals
// the edge on paper counts as having reached it.
inline constexpr double kTolerance = 1e-9;

// now >= deadline, up to rounding.
constexpr bool reached(double now, double deadline) { return now >= deadline - kTolerance; }
// elapsed <= limit, up to rounding.
constexpr bool within(double elapsed, double limit) { return elapsed <= limit + kTolerance; }

}  // namespace tovik::keytime
