#pragma once

// The time per iteration of each repetition of one benchmark, kept from every run of its
// function for another benchmark of the same run to compare against. The library runs the first
// repetition again with more iterations until it lasts long enough (only that last run counts)
// and each later repetition once with the count it settled on: a run with more iterations than
// the last one kept stands in for it, any other is a repetition of its own.
#include <algorithm>
#include <cstdint>
#include <vector>

namespace tovik::bench {

class RepetitionTimes {
 public:
  void add(std::int64_t iterations, double secondsPerIteration) {
    if (!runs_.empty() && iterations > runs_.back().iterations) runs_.pop_back();
    runs_.push_back({iterations, secondsPerIteration});
  }

  bool empty() const { return runs_.empty(); }

  // The median over the repetitions (the mean of the middle two for an even count); 0 for none.
  double median() const {
    std::vector<double> seconds;
    for (const Run& run : runs_) seconds.push_back(run.secondsPerIteration);
    if (seconds.empty()) return 0;
    std::sort(seconds.begin(), seconds.end());
    const std::size_t middle = seconds.size() / 2;
    return seconds.size() % 2 ? seconds[middle] : (seconds[middle - 1] + seconds[middle]) / 2;
  }

 private:
  struct Run {
    std::int64_t iterations;
    double secondsPerIteration;
  };
  std::vector<Run> runs_;
};

}  // namespace tovik::bench
