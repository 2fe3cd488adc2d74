/*
 * Exercises CaptureRing, a fixed-capacity float queue that one side writes and the other reads,
 * purely through its public calls. The tests cover the rules a caller relies on: a full ring
 * refuses new samples and counts them, storage wraps without changing the order, and counters keep
 * running totals. Several tests feed a ramp whose values equal the sample positions, so a lost,
 * doubled or moved sample shows as a wrong number. The last test puts a writer thread against a
 * reader on the test thread and compares what was read with what the writer says it stored.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <thread>
#include <vector>

#include "audio/CaptureRing.h"

namespace tovik {
namespace {

// Each value is its own position in the stream, which makes a read checkable by value alone. This
// works only while values stay within the integers a float holds exactly.
std::vector<float> ramp(std::int64_t from, std::int64_t count) {
  std::vector<float> v(static_cast<std::size_t>(count));
  for (std::int64_t i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(from + i);
  return v;
}

TEST(CaptureRingTest, FullRingRefusesTheNewestSamplesAndCountsThem) {
  CaptureRing ring(65536);
  const std::vector<float> input = ramp(0, 70000);
  EXPECT_EQ(ring.write(input.data(), 70000), 65536);

  CaptureRing::Counters c = ring.counters();
  EXPECT_EQ(c.writeIndex, 65536);
  EXPECT_EQ(c.totalWritten, 65536);
  // 70000 offered minus 65536 stored leaves 4464 refused.
  EXPECT_EQ(c.dropped, 4464);
  EXPECT_EQ(c.readIndex, 0);

  // A further write into the full ring stores nothing and overwrites nothing.
  const std::vector<float> more = ramp(1000000, 10);
  EXPECT_EQ(ring.write(more.data(), 10), 0);
  // The counter accumulates over writes: 4464 + 10 = 4474.
  EXPECT_EQ(ring.counters().dropped, 4474);

  // The -1 fill is a value the ramp does not contain, so finding it at index 65536 shows that the
  // read left the buffer alone beyond the count it returned.
  std::vector<float> out(70000, -1.0f);
  EXPECT_EQ(ring.read(out.data(), 70000), 65536);
  for (std::int64_t i = 0; i < 65536; ++i) ASSERT_EQ(out[static_cast<std::size_t>(i)], static_cast<float>(i)) << i;
  EXPECT_EQ(out[65536], -1.0f);
  EXPECT_EQ(ring.unread(), 0);
}

TEST(CaptureRingTest, ReadsWrapAcrossTheEndOfTheStorageInOrder) {
  CaptureRing ring(65536);
  std::vector<float> out(70000);
  const std::vector<float> first = ramp(0, 60000);
  ASSERT_EQ(ring.write(first.data(), 60000), 60000);
  ASSERT_EQ(ring.read(out.data(), 50000), 50000);
  // 10000 unread; 20000 more wrap past slot 65535 to slot 0.
  const std::vector<float> second = ramp(60000, 20000);
  // With 10000 unread there are 55536 slots free, so all 20000 fit: 5536 go into slots 60000 to
  // 65535 and 14464 start again at slot 0.
  ASSERT_EQ(ring.write(second.data(), 20000), 20000);
  EXPECT_EQ(ring.counters().dropped, 0);

  // Read in odd slices across the wrap.
  std::vector<float> got;
  // 777 does not divide 30000, so the last non-empty read is short (38 * 777 = 29526, then 474).
  // The 20th read covers positions 64763 to 65539 and so spans the wrap within one call.
  std::int64_t n = 0;
  while ((n = ring.read(out.data(), 777)) > 0) got.insert(got.end(), out.begin(), out.begin() + n);
  ASSERT_EQ(got.size(), 30000u);
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], static_cast<float>(50000 + i)) << i;
  const CaptureRing::Counters c = ring.counters();
  // The indices are running positions, not slots: 60000 + 20000 = 80000 is more than the capacity.
  EXPECT_EQ(c.readIndex, 80000);
  EXPECT_EQ(c.writeIndex, 80000);
}

TEST(CaptureRingTest, EmptyReadsAndEmptyWritesChangeNothing) {
  CaptureRing ring(8);
  float out[8] = {};
  EXPECT_EQ(ring.read(out, 8), 0);
  EXPECT_EQ(ring.write(out, 0), 0);
  // A negative count behaves like zero: nothing is stored and, as the counters below show, nothing
  // counts as dropped.
  EXPECT_EQ(ring.write(out, -3), 0);
  const CaptureRing::Counters c = ring.counters();
  EXPECT_EQ(c.readIndex, 0);
  EXPECT_EQ(c.writeIndex, 0);
  EXPECT_EQ(c.dropped, 0);
  EXPECT_THROW(CaptureRing(0), std::invalid_argument);
}

TEST(CaptureRingTest, CapacityHoldsAtLeastFourSecondsOfTheDeviceRate) {
  // Four seconds at 8000 or 16000 Hz would be 32000 or 64000 samples, so these two rates get the
  // 65536 minimum. From 44100 Hz up the product wins: 4 * 44100 = 176400.
  EXPECT_EQ(CaptureRing::capacityFor(8000), 65536);
  EXPECT_EQ(CaptureRing::capacityFor(16000), 65536);
  EXPECT_EQ(CaptureRing::capacityFor(44100), 176400);
  EXPECT_EQ(CaptureRing::capacityFor(48000), 192000);
}

TEST(CaptureRingTest, InterleavedFramesAreMixedToTheMeanOfTheirChannels) {
  struct Case {
    std::int64_t channels;
    std::vector<float> frames;
    std::vector<float> mono;
  };
  const std::vector<Case> cases = {
      {1, {0.25f, -0.5f}, {0.25f, -0.5f}},
      {2, {0.5f, -0.5f, 0.8f, 0.2f}, {0.0f, 0.5f}},
      {4, {1, 1, 1, 1, 0, 0, 0, 0.4f}, {1.0f, 0.1f}},
      {0, {1, 2}, {}},
  };
  for (const Case& c : cases) {
    CaptureRing ring(16);
    // The zero-channel row cannot derive a frame count by division, so it passes 2. A non-zero
    // count shows that the channel count alone makes the write store nothing.
    const std::int64_t frames = c.channels > 0 ? static_cast<std::int64_t>(c.frames.size()) / c.channels : 2;
    EXPECT_EQ(ring.writeInterleaved(c.frames.data(), frames, c.channels), static_cast<std::int64_t>(c.mono.size()));
    std::vector<float> out(16);
    // The read runs before the resize, while all 16 slots are still there to write to. Its result
    // then trims the vector to the samples received.
    out.resize(static_cast<std::size_t>(ring.read(out.data(), 16)));
    ASSERT_EQ(out.size(), c.mono.size()) << c.channels;
    for (std::size_t i = 0; i < out.size(); ++i) EXPECT_FLOAT_EQ(out[i], c.mono[i]) << c.channels << " ch, frame " << i;
  }
}

TEST(CaptureRingTest, InterleavedOverflowCountsFramesAndWrapsInOrder) {
  CaptureRing ring(5);
  float out[5];
  const float two[] = {1, 1, 2, 2, 3, 3};
  ASSERT_EQ(ring.writeInterleaved(two, 3, 2), 3);
  ASSERT_EQ(ring.read(out, 2), 2);  // slots 0 and 1 free again, 3 unread
  const float more[] = {4, 4, 5, 5, 6, 6, 7, 7, 8, 8};
  // One unread sample leaves four of the five slots free. Frames 4 and 5 fill slots 3 and 4,
  // frames 6 and 7 take slots 0 and 1. The drop is one frame, although that frame carried two
  // samples.
  EXPECT_EQ(ring.writeInterleaved(more, 5, 2), 4);  // wraps; frame 8 refused
  EXPECT_EQ(ring.counters().dropped, 1);
  ASSERT_EQ(ring.read(out, 5), 5);
  EXPECT_EQ(std::vector<float>(out, out + 5), (std::vector<float>{3, 4, 5, 6, 7}));
}

TEST(CaptureRingTest, CountersOfTheUnitAndDiscardingTheBacklog) {
  CaptureRing ring(16);
  const std::vector<float> in = ramp(0, 10);
  ring.write(in.data(), 10);
  ring.addDropped(512);
  ring.addDropped(-4);  // nonsense is ignored
  ring.addRenderError();
  // Discarding moves the read index up to the write index at 10; the total written and the drop
  // count keep their values.
  ring.discardUnread();
  CaptureRing::Counters c = ring.counters();
  EXPECT_EQ(c.readIndex, 10);
  EXPECT_EQ(c.totalWritten, 10);
  EXPECT_EQ(c.dropped, 512);
  EXPECT_EQ(c.renderErrors, 1);
  float out[4];
  EXPECT_EQ(ring.read(out, 4), 0);
  // The first value read next is 3, so none of the discarded ramp comes back.
  ring.write(in.data() + 3, 2);
  ASSERT_EQ(ring.read(out, 4), 2);
  EXPECT_EQ(out[0], 3.0f);
}

// A real-time writer racing the reader on a small ring: every sample the reader gets is one
// the writer stored, in order, with nothing torn, lost or doubled; the refused ones are counted.
TEST(CaptureRingTest, ConcurrentWriterAndReaderNeverTearOrReorder) {
  CaptureRing ring(1024);
  constexpr int kBlocks = 20000;
  // Only the writer thread touches this and `offered` while it runs. The test thread looks at them
  // after join, which makes the plain, unlocked access valid.
  std::vector<std::pair<std::int64_t, std::int64_t>> stored;  // (first value, stored count)
  stored.reserve(kBlocks);
  std::int64_t offered = 0;
  std::atomic<bool> done{false};

  std::thread writer([&] {
    std::vector<float> block(700);
    std::int64_t next = 0;
    for (int b = 0; b < kBlocks; ++b) {
      // 37 and 700 share no factor, so every length from 1 to 700 occurs once in each 700 blocks.
      const std::int64_t len = 1 + (b * 37) % 700;
      for (std::int64_t i = 0; i < len; ++i) block[static_cast<std::size_t>(i)] = static_cast<float>(next + i);
      // The stored count goes with the first value because a block may be cut short. `next` still
      // advances by the full length, so refused samples leave a gap in the expected values.
      stored.emplace_back(next, ring.write(block.data(), len));
      next += len;
      offered += len;
    }
    done.store(true);
  });

  std::vector<float> got;
  std::vector<float> buffer(300);
  while (true) {
    // The flag must be loaded before the read. Loaded after an empty read, it could already be
    // true for a block written in between, and the loop would leave that block behind.
    const bool finished = done.load();
    // Read sizes vary from 1 to 300 with the amount already received, so they drift against the
    // block lengths; 300 is also the buffer's size.
    const std::int64_t n = ring.read(buffer.data(), 1 + static_cast<std::int64_t>(got.size() % 300));
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    if (finished && n == 0) break;
  }
  writer.join();

  std::vector<float> expected;
  for (const auto& [first, count] : stored)
    for (std::int64_t i = 0; i < count; ++i) expected.push_back(static_cast<float>(first + i));
  // Values stay below 2^24, where floats hold integers exactly.
  ASSERT_LT(offered, std::int64_t{1} << 24);
  ASSERT_EQ(got.size(), expected.size());
  EXPECT_EQ(got, expected);
  const CaptureRing::Counters c = ring.counters();
  // Each offered sample must be accounted for exactly once, as written or as dropped.
  EXPECT_EQ(c.totalWritten + c.dropped, offered);
  EXPECT_EQ(c.readIndex, c.writeIndex);
}

}  // namespace
}  // namespace tovik
