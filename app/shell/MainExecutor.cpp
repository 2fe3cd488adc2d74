/*
 * Hands each wake-up to the event loop as a queued call, so a batch runs later from the loop and
 * not inside the call that woke it.
 */
#include "app/shell/MainExecutor.h"

#include <QMetaObject>

namespace tovik::app {

MainExecutor::MainExecutor()
    : executor_([this] { QMetaObject::invokeMethod(&waker_, [this] { executor_.runBatch(); }, Qt::QueuedConnection); }) {}

}  // namespace tovik::app
