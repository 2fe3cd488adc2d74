#pragma once

#include <QObject>

#include "core/async/Executor.h"

namespace tovik::app {

// The program's main executor: an EventLoopExecutor whose wake-up queues one batch on the Qt
// event loop of the thread that made it (the GUI thread). Jobs queued when this goes are
// dropped with it, never run on a dead executor.
class MainExecutor final {
 public:
  MainExecutor();
  MainExecutor(const MainExecutor&) = delete;
  MainExecutor& operator=(const MainExecutor&) = delete;

  EventLoopExecutor& executor() { return executor_; }

 private:
  // Declared first, destroyed last: its queued wake-ups go with it, after the executor has
  // waited for posts under way.
  QObject waker_;
  EventLoopExecutor executor_;
};

}  // namespace tovik::app
