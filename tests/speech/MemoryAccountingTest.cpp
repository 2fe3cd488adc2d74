#include "speech/tensor/MemoryAccounting.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "speech/tensor/BufferPool.h"
#include "speech/tensor/Tensor.h"

namespace tovik::speech {
namespace {

TEST(MemoryAccounting, TensorsCountWhileTheyLiveAndThePeakResets) {
  const std::int64_t start = memory::activeBytes();
  memory::resetPeak();
  // Counted by what the pool reserves: the size rounded up to its class.
  const std::int64_t bigBytes = static_cast<std::int64_t>(memory::bufferClass(4000000));
  ASSERT_GE(bigBytes, 4000000);
  ASSERT_LE(bigBytes, 4000000 * 9 / 8);
  {
    const Tensor big = Tensor::empty({1000, 1000}, DType::float32);
    const Tensor copy = big;  // shares the storage: counted once
    EXPECT_EQ(memory::activeBytes(), start + bigBytes);
    {
      const Tensor second = Tensor::zeros({10, 16}, DType::float16);  // 320 bytes, rounded to 64
      EXPECT_EQ(memory::activeBytes(), start + bigBytes + 320);
    }
    EXPECT_EQ(memory::peakBytes(), start + bigBytes + 320);
  }
  EXPECT_EQ(memory::activeBytes(), start);
  EXPECT_EQ(memory::peakBytes(), start + bigBytes + 320) << "the peak stays until it is reset";
  memory::resetPeak();
  EXPECT_EQ(memory::peakBytes(), start);
}

// A cache that records what the controls ask of it.
class RecordingCache final : public memory::ReusableMemory {
 public:
  std::size_t cachedBytes() const override { return cached; }
  void shrinkTo(std::size_t bytes) override {
    requests.push_back(bytes);
    cached = std::min(cached, bytes);
  }
  std::size_t cached = 5000;
  std::vector<std::size_t> requests;
};

TEST(MemoryAccounting, TheLimitAndTheClearingReachAnAttachedCache) {
  const std::size_t previousLimit = memory::cacheLimit();
  RecordingCache cache;
  memory::setCacheLimit(3000);
  memory::attachCache(&cache);
  EXPECT_EQ(cache.requests, (std::vector<std::size_t>{3000})) << "attaching applies the limit";
  EXPECT_EQ(memory::cachedBytes(), 3000u);
  memory::setCacheLimit(1000);
  memory::clearCache();
  EXPECT_EQ(cache.requests, (std::vector<std::size_t>{3000, 1000, 0}));
  EXPECT_EQ(memory::cachedBytes(), 0u);
  memory::detachCache(&cache);
  memory::clearCache();  // without a cache: only the heap is trimmed
  EXPECT_EQ(cache.requests.size(), 3u);
  memory::setCacheLimit(previousLimit);
  memory::attachBufferPool();
}

TEST(BufferPool, SizeClassesAreAlignedAndWasteAtMostAnEighth) {
  for (const std::size_t bytes : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{65}, std::size_t{4096},
                                  std::size_t{4097}, std::size_t{1} << 20, (std::size_t{1} << 20) + 1,
                                  std::size_t{7680000}, std::size_t{123456789}}) {
    const std::size_t c = memory::bufferClass(bytes);
    EXPECT_GE(c, std::max<std::size_t>(bytes, 64)) << bytes;
    EXPECT_EQ(c % 64, 0u) << bytes;
    if (bytes > 4096) {
      EXPECT_LE(c - bytes, bytes / 8) << bytes;
    }
  }
  // A cache growing by one 1280-float row per step stays in one class for many steps.
  EXPECT_EQ(memory::bufferClass(100 * 5120), memory::bufferClass(101 * 5120));
}

TEST(BufferPool, FreedStorageIsReusedCountedAsCachedAndCleared) {
  memory::clearCache();
  EXPECT_EQ(memory::cachedBytes(), 0u);
  const std::int64_t start = memory::activeBytes();
  const void* first = nullptr;
  {
    const Tensor t = Tensor::empty({3000, 1000}, DType::float32);
    first = t.bytes();
  }
  const std::size_t capacity = memory::bufferClass(12000000);
  EXPECT_EQ(memory::activeBytes(), start);
  EXPECT_EQ(memory::cachedBytes(), capacity) << "kept for the next request";
  const std::uint64_t fresh = memory::freshBufferCount();
  {
    // A slightly smaller request of the same class gets the same block without the C library.
    const Tensor again = Tensor::empty({2990, 1000}, DType::float32);
    EXPECT_EQ(again.bytes(), first);
    EXPECT_EQ(memory::freshBufferCount(), fresh);
    EXPECT_EQ(memory::cachedBytes(), 0u);
    EXPECT_EQ(memory::activeBytes(), start + static_cast<std::int64_t>(capacity));
  }
  // A limit below the block: a freed block beyond it is not kept.
  const std::size_t previousLimit = memory::cacheLimit();
  memory::setCacheLimit(capacity / 2);
  EXPECT_EQ(memory::cachedBytes(), 0u);
  { const Tensor t = Tensor::empty({3000, 1000}, DType::float32); }
  EXPECT_EQ(memory::cachedBytes(), 0u);
  memory::setCacheLimit(previousLimit);
  { const Tensor t = Tensor::empty({3000, 1000}, DType::float32); }
  EXPECT_EQ(memory::cachedBytes(), capacity);
  memory::clearCache();
  EXPECT_EQ(memory::cachedBytes(), 0u);
}

long minorFaults() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

// A large buffer fresh from the system (the pool was emptied, as after a take) faults in by
// huge pages where the kernel grants them on request: a handful of faults, not one per 4 KB.
TEST(BufferPool, LargeFreshBuffersFaultInByHugePages) {
  std::string mode;
  std::getline(std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"), mode);
  if (mode.find("[never]") != std::string::npos || mode.empty()) GTEST_SKIP() << "no transparent huge pages here";
  memory::clearCache();
  Tensor t = Tensor::empty({4 << 20}, DType::float32);  // 16 MB: 4096 small pages
  const long before = minorFaults();
  std::memset(t.mutableData<float>(), 1, t.nbytes());
  EXPECT_LT(minorFaults() - before, 1024);
}

}  // namespace
}  // namespace tovik::speech
