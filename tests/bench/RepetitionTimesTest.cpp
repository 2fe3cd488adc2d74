#include <gtest/gtest.h>

#include "bench/RepetitionTimes.h"

namespace tovik::bench {
namespace {

// The runs of one benchmark's function as the library makes them with three repetitions: the
// first repetition's trials with growing counts (the last one counts), then two runs with the
// count it settled on. The median is over the three repetitions, not the last one or a trial.
TEST(RepetitionTimesTest, TheMedianIsOverTheRepetitionsTheLibraryReports) {
  RepetitionTimes times;
  EXPECT_TRUE(times.empty());
  EXPECT_EQ(times.median(), 0);
  times.add(1, 9.0);
  times.add(10, 1.5);
  times.add(100, 1.0);
  EXPECT_EQ(times.median(), 1.0) << "a longer trial stands in for the shorter ones";
  times.add(100, 1.2);
  times.add(100, 4.0);
  EXPECT_EQ(times.median(), 1.2);
  times.add(100, 1.1);
  EXPECT_DOUBLE_EQ(times.median(), 1.15) << "the middle two of an even count";
}

}  // namespace
}  // namespace tovik::bench
