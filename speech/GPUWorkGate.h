#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <type_traits>

#include "core/error/Error.h"

namespace tovik::speech {

// The process-wide gate every piece of model work passes (loading, transcription, window
// decodes, probes). It counts the jobs inside; once closed at quit it refuses new jobs with
// CancellationError and tells running work through `isClosing`: decode loops stop at their
// next token, encodings before the next part of an encoder block, a load at its next part.
// The name is kept from the GPU design; here it guards the CPU computation.
class GPUWorkGate {
 public:
  static GPUWorkGate& shared();
  GPUWorkGate() = default;  // the program uses `shared()`; tests make their own
  GPUWorkGate(const GPUWorkGate&) = delete;
  GPUWorkGate& operator=(const GPUWorkGate&) = delete;

  // Runs `body` inside the gate, on the calling thread, without holding the lock. The
  // job leaves the gate whether the body returns or throws; its error passes unchanged.
  template <class Body>
  std::invoke_result_t<Body&> run(Body&& body) {
    enter();
    struct Leave {
      GPUWorkGate* gate;
      ~Leave() { gate->leave(); }
    } leave{this};
    return body();
  }

  bool isClosing() const;
  std::int64_t activeJobs() const;

  // Closes the gate for good and waits until no job is inside or `timeoutSeconds` have
  // passed. True when the gate drained. Calling it again behaves the same.
  bool close(double timeoutSeconds);

 private:
  void enter();
  void leave();

  mutable std::mutex mutex_;
  std::condition_variable condition_;
  bool closing_ = false;
  std::int64_t active_ = 0;
};

namespace MLXShutdown {
// The quit path's wait (2 s at quit): closes the shared gate and waits for running model
// work. Every product and kernel of the CPU tensor layer completes before its job returns,
// so once the gate has drained nothing submitted is left running: the drain is the whole
// answer.
bool finishGPUWork(double timeoutSeconds);
}  // namespace MLXShutdown

}  // namespace tovik::speech
