#pragma once

#include <cstddef>
#include <cstdint>

namespace tovik::speech::memory {

// What the tensor layer holds in memory, for the peak figures of the diagnostics and the
// cache controls of the runtime. Everything that takes memory for tensors reports it here:
// owned tensor storage when it is allocated and freed, and a mapped weights file by its size
// while it is mapped. A buffer pool reports a buffer as released when it takes it back (it
// then counts as cached, not active) and as acquired when it hands it out again. Thread-safe.

std::int64_t activeBytes();
// The highest `activeBytes` since the last `resetPeak` (or the start of the process).
std::int64_t peakBytes();
// Starts a new measurement: the peak becomes the active bytes now.
void resetPeak();

void noteAcquired(std::size_t bytes);
void noteReleased(std::size_t bytes);

// Memory kept for reuse once its tensors are gone. The layer keeps none today; a pool
// attaches itself here so that the runtime's limit and clearing reach it.
class ReusableMemory {
 public:
  virtual std::size_t cachedBytes() const = 0;
  // Frees cached memory until at most `bytes` stay cached.
  virtual void shrinkTo(std::size_t bytes) = 0;

 protected:
  ~ReusableMemory() = default;
};

// At most one cache is attached; attaching applies the current limit to it.
void attachCache(ReusableMemory* cache);
void detachCache(ReusableMemory* cache);

std::size_t cachedBytes();
// The most the cache may keep (process-wide); 0 = no limit.
std::size_t cacheLimit();
void setCacheLimit(std::size_t bytes);
// Empties the cache, then hands heap the process has freed back to the system, so that a
// long take's buffers do not stay resident after it.
void clearCache();

}  // namespace tovik::speech::memory
