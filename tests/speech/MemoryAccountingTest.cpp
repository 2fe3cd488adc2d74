#include "speech/tensor/MemoryAccounting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "speech/tensor/Tensor.h"

namespace tovik::speech {
namespace {

TEST(MemoryAccounting, TensorsCountWhileTheyLiveAndThePeakResets) {
  const std::int64_t start = memory::activeBytes();
  memory::resetPeak();
  {
    const Tensor big = Tensor::empty({1000, 1000}, DType::float32);
    const Tensor copy = big;  // shares the storage: counted once
    EXPECT_EQ(memory::activeBytes(), start + 4000000);
    {
      const Tensor second = Tensor::zeros({10, 16}, DType::float16);  // 320 bytes, rounded to 64
      EXPECT_EQ(memory::activeBytes(), start + 4000000 + 320);
    }
    EXPECT_EQ(memory::peakBytes(), start + 4000000 + 320);
  }
  EXPECT_EQ(memory::activeBytes(), start);
  EXPECT_EQ(memory::peakBytes(), start + 4000320) << "the peak stays until it is reset";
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
}

}  // namespace
}  // namespace tovik::speech
