#include "speech/tensor/BufferPool.h"

#include <sys/mman.h>

#include <atomic>
#include <bit>
#include <cstdlib>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "speech/tensor/MemoryAccounting.h"

namespace tovik::speech::memory {

namespace {

// Buffers from 4 MB up are mapped on their own, aligned to 2 MB and marked for transparent huge
// pages: a window's activations then fault in 2 MB at a time after the pool was emptied (the
// runtime empties it after each take), instead of a fault per 4 KB page; the TLB covers them too.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMappedFrom = 2 * kHugePage;

std::size_t mappedLength(std::size_t capacity) { return (capacity + 4095) / 4096 * 4096; }

void* allocate(std::size_t capacity) {
  if (capacity < kMappedFrom) return std::aligned_alloc(64, capacity);
  const std::size_t length = mappedLength(capacity);
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const auto aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
  if (aligned > start) ::munmap(raw, aligned - start);
  if (const auto tail = start + length + kHugePage - (aligned + length); tail > 0) {
    ::munmap(reinterpret_cast<void*>(aligned + length), tail);
  }
  ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);  // advice only: small pages if refused
  return reinterpret_cast<void*>(aligned);
}

void deallocate(void* p, std::size_t capacity) {
  if (capacity < kMappedFrom) {
    std::free(p);
  } else {
    ::munmap(p, mappedLength(capacity));
  }
}

class BufferPool final : public ReusableMemory {
 public:
  BufferPool() { attachCache(this); }
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  void* take(std::size_t capacity) {
    {
      std::lock_guard lock(mutex_);
      auto it = free_.find(capacity);
      if (it != free_.end() && !it->second.empty()) {
        void* p = it->second.back();
        it->second.pop_back();
        cached_ -= capacity;
        return p;
      }
    }
    fresh_.fetch_add(1, std::memory_order_relaxed);
    void* p = allocate(capacity);
    if (!p) {
      // Memory is short: what the pool keeps goes back first.
      shrinkTo(0);
      p = allocate(capacity);
      if (!p) throw std::bad_alloc();
    }
    return p;
  }

  void give(void* p, std::size_t capacity) {
    const std::size_t limit = cacheLimit();  // read before locking: the accounting locks the other way round
    std::lock_guard lock(mutex_);
    if (limit > 0 && cached_ + capacity > limit) {
      deallocate(p, capacity);
      return;
    }
    free_[capacity].push_back(p);
    cached_ += capacity;
  }

  std::size_t cachedBytes() const override {
    std::lock_guard lock(mutex_);
    return cached_;
  }

  void shrinkTo(std::size_t bytes) override {
    std::lock_guard lock(mutex_);
    for (auto it = free_.begin(); it != free_.end() && cached_ > bytes; ++it) {
      while (!it->second.empty() && cached_ > bytes) {
        deallocate(it->second.back(), it->first);
        it->second.pop_back();
        cached_ -= it->first;
      }
    }
  }

  std::uint64_t fresh() const { return fresh_.load(std::memory_order_relaxed); }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::size_t, std::vector<void*>> free_;
  std::size_t cached_ = 0;
  std::atomic<std::uint64_t> fresh_{0};
};

// Never destroyed: tensors held by static objects may be freed after main returns.
BufferPool& pool() {
  static BufferPool* instance = new BufferPool();
  return *instance;
}

}  // namespace

std::size_t bufferClass(std::size_t bytes) {
  if (bytes <= 4096) return bytes == 0 ? 64 : (bytes + 63) / 64 * 64;
  // Eight classes per power of two: at most 12.5 % unused.
  const unsigned top = std::bit_width(bytes - 1) - 1;  // 2^top < bytes ≤ 2^(top+1)
  const std::size_t step = std::size_t{1} << (top - 3);
  return (bytes + step - 1) / step * step;
}

void* acquireBuffer(std::size_t bytes, std::size_t& capacity) {
  capacity = bufferClass(bytes);
  void* p = pool().take(capacity);
  noteAcquired(capacity);
  return p;
}

void releaseBuffer(void* buffer, std::size_t capacity) {
  noteReleased(capacity);
  pool().give(buffer, capacity);
}

void attachBufferPool() { attachCache(&pool()); }

std::uint64_t freshBufferCount() { return pool().fresh(); }

}  // namespace tovik::speech::memory
