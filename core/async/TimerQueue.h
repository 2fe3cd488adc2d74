#pragma once

#include <map>
#include <optional>
#include <unordered_map>

#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/Job.h"

namespace tovik {

// Pending timers ordered by deadline, ties in the order they were added. Not locked: each
// clock guards its queue with its own mutex.
class TimerQueue {
 public:
  struct Due {
    double deadline;
    Executor* executor;
    Job job;
  };

  Clock::TimerId add(double deadline, Executor& executor, Job job);
  // False when the timer already left the queue (fired) or never existed.
  bool remove(Clock::TimerId id);
  std::optional<double> nextDeadline() const;
  // Takes the earliest timer when its deadline is at or before `now`.
  std::optional<Due> popDue(double now);
  std::size_t size() const noexcept { return timers_.size(); }
  bool isEarliest(Clock::TimerId id) const;

 private:
  struct Key {
    double deadline;
    Clock::TimerId id;
    bool operator<(const Key& other) const {
      return deadline != other.deadline ? deadline < other.deadline : id < other.id;
    }
  };
  struct Entry {
    Executor* executor;
    Job job;
  };

  std::map<Key, Entry> timers_;
  std::unordered_map<Clock::TimerId, double> deadlines_;
  Clock::TimerId nextId_ = 0;
};

}  // namespace tovik
