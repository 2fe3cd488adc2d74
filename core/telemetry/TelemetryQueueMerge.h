#pragma once

#include <cstddef>

#include "core/telemetry/TelemetryState.h"

// How the statistics queue folds what one run counted while "queue.json" could not be read
// into the queue read from it at last. Pure functions; any thread may call them.
namespace tovik::TelemetryQueueMerge {

struct Limits {
  std::size_t pendingDays;
  std::size_t pendingCrashes;
  std::size_t errorCodesPerDay;
};

// The counts of `more` added to `day` (saturating): error codes past the day's limit of
// distinct codes and latency samples past the day's limit are not taken.
void addCounts(DailyUsage& day, const DailyUsage& more, std::size_t errorCodesPerDay);

// `found` is the file's queue, `run` what this run holds (it started fresh, so all of it is
// this run's). Counts of the same open day are added; an open day of another date in the file
// is closed, since this run's open day is the newer one. Closed days: the file's, then this
// run's, the newest kept. Crashes: the file's, then this run's unless the file has their name,
// the newest kept. Delivery and attempt times: the later. The install id: the file's, unless
// this run chose a new one (`runChoseInstallID`).
TelemetryState merged(TelemetryState found, const TelemetryState& run, bool runChoseInstallID, const Limits& limits);

}  // namespace tovik::TelemetryQueueMerge
