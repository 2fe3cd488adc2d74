/*
 * Checks a countdown that is either running, with a deadline, or paused, with a stored remainder.
 * Pausing swaps the deadline for the time left, and resuming adds that time to the current moment
 * to get a new deadline. Every call is given its time, so the tests never wait or read a clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "core/dictation/UndoCountdown.h"

namespace tovik {
namespace {

const Date t = Date() + std::chrono::hours(24 * 365 * 56);

// The cast truncates to whole ticks of Date, so fractional seconds may be slightly off; negative
// values give a time before t.
Date at(double seconds) {
  return t + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
}

TEST(UndoCountdown, RunsDownToItsDeadline) {
  const UndoCountdown countdown(4, t);
  EXPECT_FALSE(countdown.isPaused());
  EXPECT_EQ(countdown.deadline, at(4));
  // The fraction is the remaining time over the duration, held between 0 and 1: one second in, 3 /
  // 4 = 0.75. The countdown has expired at the deadline itself, not just after it.
  const struct {
    double time, remaining, fraction;
    bool expired;
  } cases[] = {{0, 4, 1, false}, {1, 3, 0.75, false}, {3.999, 0.001, 0.001 / 4, false},
               {4, 0, 0, true},   {60, 0, 0, true},    {-2, 6, 1, false}};  // before its start: limited to 1
  for (const auto& c : cases) {
    EXPECT_NEAR(countdown.remaining(at(c.time)), c.remaining, 1e-9) << c.time;
    EXPECT_NEAR(countdown.fraction(at(c.time)), c.fraction, 1e-9) << c.time;
    EXPECT_EQ(countdown.isExpired(at(c.time)), c.expired) << c.time;
  }
}

TEST(UndoCountdown, PausingFreezesTheRemainderAndResumingMovesTheDeadline) {
  UndoCountdown countdown(4, t);
  countdown.pause(at(1));
  EXPECT_TRUE(countdown.isPaused());
  EXPECT_FALSE(countdown.deadline);
  // The last two times lie past the original deadline of 4 seconds, which no longer counts while
  // paused.
  for (double later : {1.0, 5.0, 500.0}) {
    EXPECT_DOUBLE_EQ(countdown.remaining(at(later)), 3);
    EXPECT_DOUBLE_EQ(countdown.fraction(at(later)), 0.75);
    EXPECT_FALSE(countdown.isExpired(at(later)));
  }
  const UndoCountdown paused = countdown;
  countdown.pause(at(2));  // a second pause changes nothing
  EXPECT_EQ(countdown, paused);

  countdown.resume(at(10));
  EXPECT_FALSE(countdown.isPaused());
  // The 3 seconds left at the pause are added to the resume time: 10 + 3 = 13.
  EXPECT_EQ(countdown.deadline, at(13));
  const UndoCountdown running = countdown;
  countdown.resume(at(11));  // resuming a running countdown changes nothing
  EXPECT_EQ(countdown, running);
  EXPECT_FALSE(countdown.isExpired(at(12.5)));
  EXPECT_TRUE(countdown.isExpired(at(13)));
}

TEST(UndoCountdown, PausedAfterItsDeadlineItStaysExpired) {
  UndoCountdown countdown(4, t);
  countdown.pause(at(6));
  // The remainder stops at 0 and does not become 4 - 6 = -2, which would put the resumed deadline
  // before the resume time.
  EXPECT_EQ(countdown.pausedRemaining, 0.0);
  EXPECT_TRUE(countdown.isExpired(at(6)));
  countdown.resume(at(20));
  EXPECT_EQ(countdown.deadline, at(20));
  EXPECT_TRUE(countdown.isExpired(at(20)));
}

TEST(UndoCountdown, ImpossibleLengthsBecomeZeroOrACap) {
  // Both lengths give a zero duration that has expired at its start, and the fraction is 0 where a
  // plain division would be 0 / 0.
  for (double length : {-1.0, std::nan("")}) {
    const UndoCountdown countdown(length, t);
    EXPECT_EQ(countdown.duration, 0) << length;
    EXPECT_TRUE(countdown.isExpired(t)) << length;
    EXPECT_EQ(countdown.fraction(t), 0) << length;
  }
  // The cap keeps the deadline a finite date after the start; an infinite number of seconds has no
  // valid tick count.
  const UndoCountdown endless(std::numeric_limits<double>::infinity(), t);
  EXPECT_EQ(endless.duration, UndoCountdown::maximumDuration);
  EXPECT_GT(*endless.deadline, t);
  EXPECT_FALSE(endless.isExpired(at(1e6)));
}

TEST(UndoCountdown, EqualityComparesEveryField) {
  UndoCountdown a(4, t);
  const UndoCountdown b(4, t);
  EXPECT_EQ(a, b);
  // The lengths match here, so the deadline has to make the difference.
  EXPECT_NE(a, UndoCountdown(4, at(1)));
  EXPECT_NE(a, UndoCountdown(3, t));
  a.pause(at(1));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tovik
