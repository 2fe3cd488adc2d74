/*
 * Keeps two lock-free byte counters, the active total and its high-water mark, beside a
 * mutex-guarded pointer to one attached cache and its limit. Cache calls are passed on to the
 * attached object while the lock is held, so its shrinkTo and cachedBytes must not call back into
 * the cache functions here.
 */
#include "speech/tensor/MemoryAccounting.h"

#include <malloc.h>

#include <atomic>
#include <mutex>

namespace tovik::speech::memory {

namespace {

std::atomic<std::int64_t> active{0};
std::atomic<std::int64_t> peak{0};

std::mutex cacheMutex;
ReusableMemory* attached = nullptr;
std::size_t limit = 0;

void raisePeak(std::int64_t now) {
  std::int64_t seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once now is stored or another thread has
  // stored a value at least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

}  // namespace

std::int64_t activeBytes() { return active.load(std::memory_order_relaxed); }
std::int64_t peakBytes() { return peak.load(std::memory_order_relaxed); }
void resetPeak() { peak.store(active.load(std::memory_order_relaxed), std::memory_order_relaxed); }

void noteAcquired(std::size_t bytes) {
  raisePeak(active.fetch_add(static_cast<std::int64_t>(bytes), std::memory_order_relaxed) +
            static_cast<std::int64_t>(bytes));
}

void noteReleased(std::size_t bytes) { active.fetch_sub(static_cast<std::int64_t>(bytes), std::memory_order_relaxed); }

void attachCache(ReusableMemory* cache) {
  std::lock_guard lock(cacheMutex);
  attached = cache;
  // A limit of 0 means none and must not reach shrinkTo, where 0 would empty the cache.
  if (attached && limit > 0) attached->shrinkTo(limit);
}

void detachCache(ReusableMemory* cache) {
  std::lock_guard lock(cacheMutex);
  // A cache that has already been replaced leaves its successor attached.
  if (attached == cache) attached = nullptr;
}

std::size_t cachedBytes() {
  std::lock_guard lock(cacheMutex);
  return attached ? attached->cachedBytes() : 0;
}

std::size_t cacheLimit() {
  std::lock_guard lock(cacheMutex);
  return limit;
}

void setCacheLimit(std::size_t bytes) {
  std::lock_guard lock(cacheMutex);
  limit = bytes;
  if (attached && limit > 0) attached->shrinkTo(limit);
}

void clearCache() {
  {
    std::lock_guard lock(cacheMutex);
    if (attached) attached->shrinkTo(0);
  }
  ::malloc_trim(0);
}

}  // namespace tovik::speech::memory
