/*
 * Moves mono samples from one writer to serialised readers through two counters that only grow,
 * the slot being the counter modulo the capacity. The writer copies samples in and then publishes
 * its index; a reader copies them out and then publishes its own, which hands the slots back. Each
 * side loads the other's index with acquire and stores its own with release, so neither touches a
 * slot the other is still copying. What does not fit is counted as dropped.
 */
#include "audio/CaptureRing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tovik {

std::int64_t CaptureRing::capacityFor(double sampleRate) {
  const double fourSeconds = std::floor(4 * sampleRate);
  // Negated so that NaN also takes the minimum. 48000 Hz gives 192000 samples; 16000 Hz would give
  // 64000 and is raised to 65536.
  if (!(fourSeconds > static_cast<double>(minimumCapacity))) return minimumCapacity;
  // Usable rates stop at 768 kHz; anything larger is not a device rate.
  return static_cast<std::int64_t>(std::min(fourSeconds, 4.0 * 768000));
}

namespace {
std::int64_t checkedCapacity(std::int64_t capacity) {
  if (capacity <= 0) throw std::invalid_argument("CaptureRing: capacity must be positive");
  return capacity;
}
}  // namespace

CaptureRing::CaptureRing(std::int64_t capacity)
    : capacity_(checkedCapacity(capacity)), storage_(new float[static_cast<std::size_t>(capacity)]()) {}

std::int64_t CaptureRing::write(const float* samples, std::int64_t count) noexcept {
  if (count <= 0) return 0;
  // Pairs with the release in read(): slots counted as free here have already been copied out. The
  // writer's own index needs no ordering, since no other thread stores it.
  const std::int64_t read = readIndex_.load(std::memory_order_acquire);
  const std::int64_t written = writeIndex_.load(std::memory_order_relaxed);
  const std::int64_t free = capacity_ - (written - read);
  const std::int64_t n = std::min(free, count);
  // With 65000 of 65536 slots unread, a write of 1000 stores the first 536 samples and counts 464
  // as dropped.
  if (free < count) dropped_.fetch_add(count - std::max<std::int64_t>(free, 0), std::memory_order_relaxed);
  if (n <= 0) return 0;
  const std::int64_t start = written % capacity_;
  // The copy splits where the storage ends: from slot 65000 of 65536, 1000 samples put 536 at the
  // end and 464 from slot 0.
  const std::int64_t first = std::min(n, capacity_ - start);
  std::memcpy(storage_.get() + start, samples, static_cast<std::size_t>(first) * sizeof(float));
  if (n > first) std::memcpy(storage_.get(), samples + first, static_cast<std::size_t>(n - first) * sizeof(float));
  // Must follow both copies; published earlier, the index would let a reader take unfinished
  // samples.
  writeIndex_.store(written + n, std::memory_order_release);
  return n;
}

std::int64_t CaptureRing::writeInterleaved(const float* frames, std::int64_t frameCount,
                                           std::int64_t channels) noexcept {
  // One channel needs no mixing, so the block copy serves; it also does its own count check.
  if (channels == 1) return write(frames, frameCount);
  if (channels < 1 || frameCount <= 0) return 0;
  const std::int64_t read = readIndex_.load(std::memory_order_acquire);
  const std::int64_t written = writeIndex_.load(std::memory_order_relaxed);
  const std::int64_t free = capacity_ - (written - read);
  const std::int64_t n = std::min(free, frameCount);
  if (free < frameCount) dropped_.fetch_add(frameCount - std::max<std::int64_t>(free, 0), std::memory_order_relaxed);
  if (n <= 0) return 0;
  // Scaling by the channel count keeps the mean within the range of the inputs: 0.5 and 0.25 give
  // 0.375.
  const float scale = 1.0f / static_cast<float>(channels);
  std::int64_t slot = written % capacity_;
  for (std::int64_t i = 0; i < n; ++i) {
    const float* frame = frames + i * channels;
    float sum = frame[0];
    for (std::int64_t c = 1; c < channels; ++c) sum += frame[c];
    storage_[static_cast<std::size_t>(slot)] = sum * scale;
    if (++slot == capacity_) slot = 0;
  }
  writeIndex_.store(written + n, std::memory_order_release);
  return n;
}

void CaptureRing::addDropped(std::int64_t count) noexcept {
  if (count > 0) dropped_.fetch_add(count, std::memory_order_relaxed);
}

void CaptureRing::addRenderError() noexcept { renderErrors_.fetch_add(1, std::memory_order_relaxed); }

std::int64_t CaptureRing::read(float* destination, std::int64_t maxCount) {
  std::lock_guard lock(readerLock_);
  const std::int64_t written = writeIndex_.load(std::memory_order_acquire);
  const std::int64_t read = readIndex_.load(std::memory_order_relaxed);
  const std::int64_t n = std::min(written - read, maxCount);
  if (n <= 0) return 0;
  const std::int64_t start = read % capacity_;
  const std::int64_t first = std::min(n, capacity_ - start);
  std::memcpy(destination, storage_.get() + start, static_cast<std::size_t>(first) * sizeof(float));
  if (n > first) std::memcpy(destination + first, storage_.get(), static_cast<std::size_t>(n - first) * sizeof(float));
  // Release: the copy out is finished before the writer may reuse these slots.
  readIndex_.store(read + n, std::memory_order_release);
  return n;
}

void CaptureRing::discardUnread() {
  std::lock_guard lock(readerLock_);
  // Takes the reader lock so that a read() under way cannot store an older index over this one.
  readIndex_.store(writeIndex_.load(std::memory_order_acquire), std::memory_order_release);
}

CaptureRing::Counters CaptureRing::counters() const noexcept {
  Counters c;
  // Loaded after the read index, so the write index is never the smaller of the two, even while
  // both sides run. Their difference may exceed the capacity if both advance between the loads.
  c.readIndex = readIndex_.load(std::memory_order_acquire);
  c.writeIndex = writeIndex_.load(std::memory_order_acquire);
  c.totalWritten = c.writeIndex;
  c.dropped = dropped_.load(std::memory_order_relaxed);
  c.renderErrors = renderErrors_.load(std::memory_order_relaxed);
  return c;
}

std::int64_t CaptureRing::unread() const noexcept {
  const std::int64_t read = readIndex_.load(std::memory_order_acquire);
  return writeIndex_.load(std::memory_order_acquire) - read;
}

}  // namespace tovik
