/*
 * Each press turns the mark on and spawns a coroutine that sleeps on the clock and then turns it
 * off. Both go through set(), which drops repeats, so changed_ runs only on a real change.
 */
#include "app/settings/HistoryCopyMark.h"

#include <utility>

#include "core/async/Sleep.h"

namespace tovik::settings {

HistoryCopyMark::HistoryCopyMark(Executor& executor, Clock& clock, std::function<void(bool)> changed)
    : clock_(clock), changed_(std::move(changed)), scope_(executor) {}

void HistoryCopyMark::press() {
  set(true);
  scope_.spawn(endAfterWait(this));
}

Task<void> HistoryCopyMark::endAfterWait(HistoryCopyMark* self) {
  co_await sleepThroughCancellation(self->clock_, kDuration);
  self->set(false);
}

void HistoryCopyMark::set(bool on) {
  if (on == on_) return;
  on_ = on;
  if (changed_) changed_(on);
}

}  // namespace tovik::settings
