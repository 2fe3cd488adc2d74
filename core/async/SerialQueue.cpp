#include "core/async/SerialQueue.h"

#include <pthread.h>

namespace tovik {

SerialQueue::SerialQueue(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { loop(); });
  const std::string threadName = name_.substr(0, 15);
  pthread_setname_np(thread_.native_handle(), threadName.c_str());
}

SerialQueue::~SerialQueue() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void SerialQueue::post(Job job) {
  // Notified under the lock: once the lock is released the poster no longer touches the
  // queue, which may then be destroyed.
  std::lock_guard lock(mutex_);
  jobs_.push_back(std::move(job));
  cv_.notify_one();
}

bool SerialQueue::isCurrent() const noexcept { return std::this_thread::get_id() == thread_.get_id(); }

void SerialQueue::loop() {
  std::unique_lock lock(mutex_);
  while (true) {
    cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, and nothing left to run
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace tovik
