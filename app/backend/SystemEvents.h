#pragma once

#include <functional>
#include <memory>

#include "system/insertion/FrontmostApp.h"

namespace tovik::app {

// What the desktop tells the backend of itself: the machine going to sleep and waking, the
// screen locking and unlocking, and another application coming to the front. Each handler is
// called on the main executor.
struct SystemEventHandlers {
  std::function<void()> willSleep;
  std::function<void()> didWake;
  std::function<void(bool locked)> screenLockChanged;
};

// A running observation: events arrive from its making until it is destroyed, never after
// (not even one already on its way). Null stands for a source that observes nothing.
using Observation = std::shared_ptr<void>;

}  // namespace tovik::app
