/*
 * Delivers animation frames from a chain of single-shot timers: each tick() arms the next one as
 * long as a value moves or a frame request is alive, and the chain ends when neither is left. A
 * frame steps the moving values first and then calls the requests. The driver holds plain pointers
 * to both and owns neither, and a request refers back to its driver, so the driver must outlive
 * its requests. Freeze and Installation each save the earlier state and put it back when
 * destroyed, so nested ones must end in reverse order.
 */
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
  if (!wantsFrames() && timer_) {
    clock_.cancel(*timer_);
    timer_.reset();
  }
}

void MotionDriver::scheduleFrame() {
  if (timer_ || !wantsFrames()) return;
  std::weak_ptr<MotionDriver*> weak = self_;
  timer_ = clock_.schedule(clock_.continuous() + frameInterval_, executor_, [weak] {
    // timer_ is cleared before tick(), because scheduleFrame() returns early while it is set and
    // no further frame would follow.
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
    // The value leaves the list before its callback runs: the callback may destroy it, or start it
    // again, and a later erase would undo that restart.
    const bool done = value->finishedAt(t);
    if (done) std::erase(moving_, value);
    value->frame();
  }
  std::vector<FrameRequest*> requests = requests_;
  for (FrameRequest* request : requests) {
    // The pointer is looked up before it is used, since an earlier callback may have destroyed
    // this request.
    if (std::find(requests_.begin(), requests_.end(), request) != requests_.end() && request->onFrame_) {
      request->onFrame_();
    }
  }
  if (!wantsFrames()) {
    // A timer can still be pending here when tick() was called directly.
    if (timer_) clock_.cancel(*timer_);
    timer_.reset();
  } else {
    scheduleFrame();
  }
}

MotionDriver::FrameRequest::FrameRequest(MotionDriver& driver, std::function<void()> onFrame)
    : driver_(driver), onFrame_(std::move(onFrame)) {
  driver_.requests_.push_back(this);
  driver_.scheduleFrame();
}

MotionDriver::FrameRequest::~FrameRequest() {
  std::erase(driver_.requests_, this);
  if (!driver_.wantsFrames() && driver_.timer_) {
    driver_.clock_.cancel(*driver_.timer_);
    driver_.timer_.reset();
  }
}

MotionDriver::Freeze MotionDriver::freezeAt(double time) {
  // With freezeAt(1) and then freezeAt(2), ending the second returns to 1 and ending the first
  // lets the clock run again.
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
