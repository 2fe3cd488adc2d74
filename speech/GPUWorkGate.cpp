#include "speech/GPUWorkGate.h"

#include <chrono>

namespace tovik::speech {

GPUWorkGate& GPUWorkGate::shared() {
  static GPUWorkGate* gate = new GPUWorkGate();  // never destroyed: jobs may run during exit
  return *gate;
}

void GPUWorkGate::enter() {
  std::lock_guard lock(mutex_);
  if (closing_) throw CancellationError();
  ++active_;
}

void GPUWorkGate::leave() {
  {
    std::lock_guard lock(mutex_);
    --active_;
  }
  condition_.notify_all();
}

bool GPUWorkGate::isClosing() const {
  std::lock_guard lock(mutex_);
  return closing_;
}

std::int64_t GPUWorkGate::activeJobs() const {
  std::lock_guard lock(mutex_);
  return active_;
}

bool GPUWorkGate::close(double timeoutSeconds) {
  // A monotonic deadline: a wall-clock change during quit must not stretch or cut the wait.
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(timeoutSeconds > 0 ? timeoutSeconds : 0.0));
  std::unique_lock lock(mutex_);
  closing_ = true;
  return condition_.wait_until(lock, deadline, [this] { return active_ < 1; });
}

bool MLXShutdown::finishGPUWork(double timeoutSeconds) { return GPUWorkGate::shared().close(timeoutSeconds); }

}  // namespace tovik::speech
