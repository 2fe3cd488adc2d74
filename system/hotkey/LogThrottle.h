#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>

namespace tovik {

// A sliding-window limit on repetitive log lines: at most `maxLines` lines in any `window`
// seconds of uptime. Dropped lines are counted, and the next line let through says how many.
class LogThrottle {
 public:
  struct Verdict {
    bool logged = false;
    int suppressed = 0;  // lines dropped since the previous line let through (when logged)

    static Verdict log(int suppressed) { return {true, suppressed}; }
    static Verdict drop() { return {false, 0}; }
    bool operator==(const Verdict&) const = default;
  };

  LogThrottle(int maxLines, double window) : maxLines_(maxLines), window_(window) {}

  Verdict allow(double now);

  int maxLines() const { return maxLines_; }
  double window() const { return window_; }
  int suppressed() const { return suppressed_; }

 private:
  int maxLines_;
  double window_;
  std::deque<double> times_;  // lines let through within the window, oldest first
  int suppressed_ = 0;
};

// The line as written after `suppressed` dropped ones: " (+3 not logged)" appended.
std::string withSuppressedCount(std::string line, int suppressed);

// A throttled writer of one kind of log line into an injected sink (the application wires
// the sink to the log file).
class ThrottledLog {
 public:
  using Sink = std::function<void(std::string)>;

  ThrottledLog(int maxLines, double window, Sink sink) : throttle_(maxLines, window), sink_(std::move(sink)) {}

  // Writes the line unless the throttle drops it; true when written.
  bool write(std::string line, double now);

 private:
  LogThrottle throttle_;
  Sink sink_;
};

}  // namespace tovik
