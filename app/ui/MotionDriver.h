#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/async/Clock.h"
#include "core/async/Executor.h"

namespace tovik::ui {

class AnimatedValue;

// The frame clock of every animation: time is the injected Clock's uptime(), and a frame
// timer on that clock runs only while some AnimatedValue moves. Each frame calls the moving
// values' frame callbacks and drops those that have come to rest.
//
// One driver per process is installed (the shell's on the real clock and the main executor;
// a test's on VirtualClock + ManualExecutor, ticked by advancing the clock or by tick()).
// Lives on the main executor's thread.
class MotionDriver {
 public:
  explicit MotionDriver(Clock& clock, Executor& executor, double frameInterval = 1.0 / 60);
  MotionDriver(const MotionDriver&) = delete;
  MotionDriver& operator=(const MotionDriver&) = delete;
  ~MotionDriver();

  // Seconds of uptime, or the frozen time while a Freeze is held.
  double now() const;

  // One frame, now.
  void tick();
  bool frameTimerRunning() const { return timer_.has_value(); }
  std::size_t movingCount() const { return moving_.size(); }
  std::size_t frameRequestCount() const { return requests_.size(); }

  // Holds every animation still at `time` (the render primitive's still frames).
  class Freeze {
   public:
    Freeze(Freeze&& other) noexcept : driver_(std::exchange(other.driver_, nullptr)), previous_(other.previous_) {}
    Freeze& operator=(Freeze&&) = delete;
    ~Freeze();

   private:
    friend class MotionDriver;
    Freeze(MotionDriver* driver, std::optional<double> previous) : driver_(driver), previous_(previous) {}
    MotionDriver* driver_;
    std::optional<double> previous_;
  };
  [[nodiscard]] Freeze freezeAt(double time);

  // Frames for as long as this object lives, for drawings that change with time itself (a
  // ripple running through level bars): `onFrame` is called on every frame, and the frame
  // timer keeps running while any request is alive.
  class FrameRequest {
   public:
    FrameRequest(MotionDriver& driver, std::function<void()> onFrame);
    FrameRequest(const FrameRequest&) = delete;
    FrameRequest& operator=(const FrameRequest&) = delete;
    ~FrameRequest();

   private:
    friend class MotionDriver;
    MotionDriver& driver_;
    std::function<void()> onFrame_;
  };

  // The installed driver; throws std::logic_error when none is.
  static MotionDriver& current();
  static bool isInstalled();
  // Installs a driver for the life of this object (restoring the one before).
  class Installation {
   public:
    explicit Installation(MotionDriver& driver);
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;
    ~Installation();

   private:
    MotionDriver* previous_;
  };

 private:
  friend class AnimatedValue;
  void activate(AnimatedValue* value);
  void deactivate(AnimatedValue* value);
  void scheduleFrame();

  Clock& clock_;
  Executor& executor_;
  double frameInterval_;
  bool wantsFrames() const { return !moving_.empty() || !requests_.empty(); }

  std::vector<AnimatedValue*> moving_;
  std::vector<FrameRequest*> requests_;
  std::optional<Clock::TimerId> timer_;
  std::optional<double> frozenAt_;
  // Frame jobs already handed to the executor hold this weakly and do nothing once it is gone.
  std::shared_ptr<MotionDriver*> self_;
};

}  // namespace tovik::ui
