#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/async/Observable.h"
#include "core/time/DayCalendar.h"
#include "core/insights/InsightsDay.h"
#include "core/insights/InsightsStore.h"
#include "core/support/TovikLog.h"

namespace tovik {

// The one holder of the per-day statistics: the store and a change counter. Every writer of
// the store adds 1 to `revision` after a change, and the statistics page, which observes the
// counter, derives its figures again. Lives on the main executor.
class InsightsService {
 public:
  // `log` gets the reset line; null means TovikLog::shared().
  explicit InsightsService(std::unique_ptr<InsightsStore> store, TovikLog* log = nullptr);
  // The store in `directory` on the process's calendar.
  InsightsService(InsightsStore::Path directory, const Clock& clock);
  InsightsService(const InsightsService&) = delete;
  InsightsService& operator=(const InsightsService&) = delete;

  // The process's instance: the one given to setShared, else one on the default folder made at
  // first use. The composition root sets it at launch, before anything uses it.
  static InsightsService& shared();
  static void setShared(std::shared_ptr<InsightsService> service);

  InsightsStore& store() { return *store_; }
  const InsightsStore& store() const { return *store_; }

  std::int64_t revision() const { return revision_.get(); }
  // Storing the current value notifies nobody.
  void setRevision(std::int64_t value) { revision_.set(value); }
  void bumpRevision() { revision_.set(revision_.get() + 1); }
  [[nodiscard]] Subscription observeRevision(std::function<void(const std::int64_t&)> observer) {
    return revision_.subscribe(std::move(observer));
  }

  // Empties the store and removes its folder, logs "Statistics reset" and bumps the revision,
  // even when there was nothing to clear.
  void reset();

  // Demonstration statistics for the demo run and the rendered shots: up to 126 days ending on
  // the day of `now`, oldest first, always the same for the same `now` and calendar.
  static std::vector<InsightsDay> sampleDays(Date now, const DayCalendar& calendar);

 private:
  std::unique_ptr<InsightsStore> store_;
  TovikLog* log_;
  Observable<std::int64_t> revision_{0};
};

}  // namespace tovik
