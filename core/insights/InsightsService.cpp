/*
 * Keeps the process-wide instance in a slot behind a mutex and carries a reset through store, log
 * and revision. The mutex covers making and swapping the instance, not the calls later made on it.
 */
#include "core/insights/InsightsService.h"

#include <mutex>

namespace tovik {
namespace {

std::mutex sharedMutex;
// A function-local static, so the slot is constructed whenever the first caller arrives.
std::shared_ptr<InsightsService>& sharedSlot() {
  static std::shared_ptr<InsightsService> slot;
  return slot;
}

}  // namespace

InsightsService::InsightsService(std::unique_ptr<InsightsStore> store, TovikLog* log)
    : store_(std::move(store)), log_(log) {}

InsightsService::InsightsService(InsightsStore::Path directory, const Clock& clock)
    : InsightsService(std::make_unique<InsightsStore>(std::move(directory), DayCalendar::current(), clock)) {}

InsightsService& InsightsService::shared() {
  std::lock_guard lock(sharedMutex);
  std::shared_ptr<InsightsService>& slot = sharedSlot();
  if (!slot) slot = std::make_shared<InsightsService>(InsightsStore::defaultDirectory(), Clock::system());
  return *slot;
}

void InsightsService::setShared(std::shared_ptr<InsightsService> service) {
  std::lock_guard lock(sharedMutex);
  sharedSlot() = std::move(service);
}

void InsightsService::reset() {
  store_->reset();
  (log_ ? *log_ : TovikLog::shared()).info("Statistics reset");
  // Comes after the store is emptied, so observers that read it find no days.
  bumpRevision();
}

}  // namespace tovik
