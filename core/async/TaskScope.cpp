/*
 * Owns coroutines that nobody awaits. spawn() moves a task's frame into a list entry and posts its
 * first resume; when the coroutine finishes, its promise calls the entry's taskFinished(), which
 * erases the entry, wakes the joiners and reports an error other than cancellation. Handles share
 * only the SpawnedState, so they can outlive entry and scope.
 */
#include "core/async/TaskScope.h"

#include <cstdio>
#include <utility>

namespace tovik {

namespace {

std::mutex& handlerMutex() {
  static std::mutex mutex;
  return mutex;
}

UnhandledTaskErrorHandler& handlerSlot() {
  static UnhandledTaskErrorHandler handler;
  return handler;
}

void reportUnhandled(std::exception_ptr error) {
  UnhandledTaskErrorHandler handler;
  {
    // The handler is copied under the lock and called outside it, so a handler that installs
    // another one does not deadlock.
    std::lock_guard lock(handlerMutex());
    handler = handlerSlot();
  }
  if (handler) {
    handler(error);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Task: unhandled error: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Task: unhandled error of unknown type\n");
  }
}

}  // namespace

void setUnhandledTaskErrorHandler(UnhandledTaskErrorHandler handler) {
  std::lock_guard lock(handlerMutex());
  handlerSlot() = std::move(handler);
}

void detail::SpawnedState::finish() {
  std::vector<std::pair<Executor*, std::shared_ptr<ResumeSlot>>> waiting;
  {
    // A joiner checks done and adds its slot under this same mutex, so it either lands in the
    // swapped list or sees done and does not suspend.
    std::lock_guard lock(mutex);
    if (done) return;
    done = true;
    waiting.swap(joiners);
  }
  for (auto& [executor, slot] : waiting) postResume(*executor, std::move(slot));
}

void TaskHandle::cancel() const noexcept {
  if (state_) state_->stop.request_stop();
}

bool TaskHandle::isDone() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

TaskScope::Entry::~Entry() {
  // A start still queued in the executor shares this slot; once emptied, it cannot resume the
  // frame destroyed next.
  if (start) start->release();
  if (handle) handle.destroy();
}

std::coroutine_handle<> TaskScope::Entry::taskFinished(detail::PromiseBase& promise,
                                                       std::coroutine_handle<>) noexcept {
  std::exception_ptr error = promise.exception;
  auto finishedState = state;
  TaskScope* owner = scope;
  // Destroys the finished frame; nothing of this entry may be touched afterwards.
  owner->entries_.erase(self);
  finishedState->finish();
  if (error && !isCancellation(error)) reportUnhandled(error);
  return std::noop_coroutine();
}

TaskHandle TaskScope::spawn(Task<void> task) {
  assert(task.valid());
  auto handle = task.release();
  Entry& entry = entries_.emplace_back();
  // List nodes keep their address, so self and the promise's hook pointer stay valid while other
  // entries come and go.
  entry.self = std::prev(entries_.end());
  entry.scope = this;
  entry.handle = handle;
  entry.state = std::make_shared<detail::SpawnedState>();
  auto& promise = handle.promise();
  promise.executor = &executor_;
  // Copies of a stop_source share one stop state, so cancelling through the handle reaches the
  // coroutine.
  promise.stopSource = entry.state->stop;
  promise.hook = &entry;
  entry.start = std::make_shared<detail::ResumeSlot>(handle);
  detail::postResume(executor_, entry.start);
  return TaskHandle(entry.state);
}

void TaskScope::cancelAll() noexcept {
  for (Entry& entry : entries_) entry.state->stop.request_stop();
}

TaskScope::~TaskScope() {
  cancelAll();
  // Taken out first: destroying a frame runs arbitrary destructors, which must find a
  // consistent (empty) scope.
  std::list<Entry> entries;
  entries.swap(entries_);
  std::vector<std::shared_ptr<detail::SpawnedState>> states;
  for (Entry& entry : entries) states.push_back(entry.state);
  entries.clear();
  // Joiners are woken only after the frames are destroyed.
  for (auto& state : states) state->finish();
}

}  // namespace tovik
