#include "app/ui/MotionDriver.h"

#include <algorithm>
#include <stdexcept>

#include "app/ui/Motion.h"

namespace tovik::ui {
namespace {
MotionDriver* installed = nullptr;
}

MotionDriver::MotionDriver(Clock& clock, Executor& executor, double frameInterval)
    : clock_(clock), executor_(executor), frameInterval_(frameInterval),
      self_(std::make_shared<MotionDriver*>(this)) {}

MotionDriver::~MotionDriver() {
  if (timer_) clock_.cancel(*timer_);
}

double MotionDriver::now() const { return frozenAt_ ? *frozenAt_ : clock_.uptime(); }

void MotionDriver::activate(AnimatedValue* value) {
  if (std::find(moving_.begin(), moving_.end(), value) == moving_.end()) moving_.push_back(value);
  scheduleFrame();
}

void MotionDriver::deactivate(AnimatedValue* value) {
  std::erase(moving_, value);
  if (moving_.empty() && timer_) {
    clock_.cancel(*timer_);
    timer_.reset();
  }
}

void MotionDriver::scheduleFrame() {
  if (timer_ || moving_.empty()) return;
  std::weak_ptr<MotionDriver*> weak = self_;
  timer_ = clock_.schedule(clock_.continuous() + frameInterval_, executor_, [weak] {
    if (auto self = weak.lock()) {
      (*self)->timer_.reset();
      (*self)->tick();
    }
  });
}

void MotionDriver::tick() {
  const double t = now();
  // A frame callback may start, retarget or destroy values: work on a copy and re-check.
  std::vector<AnimatedValue*> frame = moving_;
  for (AnimatedValue* value : frame) {
    if (std::find(moving_.begin(), moving_.end(), value) == moving_.end()) continue;
    const bool done = value->finishedAt(t);
    if (done) std::erase(moving_, value);
    value->frame();
  }
  if (moving_.empty()) {
    if (timer_) clock_.cancel(*timer_);
    timer_.reset();
  } else {
    scheduleFrame();
  }
}

MotionDriver::Freeze MotionDriver::freezeAt(double time) {
  std::optional<double> previous = frozenAt_;
  frozenAt_ = time;
  return Freeze(this, previous);
}

MotionDriver::Freeze::~Freeze() {
  if (driver_) driver_->frozenAt_ = previous_;
}

MotionDriver& MotionDriver::current() {
  if (!installed) throw std::logic_error("no MotionDriver is installed");
  return *installed;
}

bool MotionDriver::isInstalled() { return installed != nullptr; }

MotionDriver::Installation::Installation(MotionDriver& driver) : previous_(installed) { installed = &driver; }
MotionDriver::Installation::~Installation() { installed = previous_; }

}  // namespace tovik::ui
