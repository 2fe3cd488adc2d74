/*
 * Keeps timers in a map sorted by deadline and then id, beside an id-to-deadline map that lets
 * remove() rebuild the sort key from an id alone. Both maps must change together.
 */
#include "core/async/TimerQueue.h"

#include <utility>

namespace tovik {

Clock::TimerId TimerQueue::add(double deadline, Executor& executor, Job job) {
  // Ids start at 1 and rise, which settles ties: timers 1 and 2, both due at 5.0, leave in that
  // order.
  const Clock::TimerId id = ++nextId_;
  timers_.emplace(Key{deadline, id}, Entry{&executor, std::move(job)});
  deadlines_.emplace(id, deadline);
  return id;
}

bool TimerQueue::remove(Clock::TimerId id) {
  const auto found = deadlines_.find(id);
  if (found == deadlines_.end()) return false;
  timers_.erase(Key{found->second, id});
  deadlines_.erase(found);
  return true;
}

std::optional<double> TimerQueue::nextDeadline() const {
  if (timers_.empty()) return std::nullopt;
  return timers_.begin()->first.deadline;
}

std::optional<TimerQueue::Due> TimerQueue::popDue(double now) {
  // A deadline equal to now is already due.
  if (timers_.empty() || timers_.begin()->first.deadline > now) return std::nullopt;
  auto node = timers_.extract(timers_.begin());
  deadlines_.erase(node.key().id);
  return Due{node.key().deadline, node.mapped().executor, std::move(node.mapped().job)};
}

bool TimerQueue::isEarliest(Clock::TimerId id) const {
  return !timers_.empty() && timers_.begin()->first.id == id;
}

}  // namespace tovik
