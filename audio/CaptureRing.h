#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace tovik {

// The fixed ring of mono float samples at the device's rate between a capture unit's audio
// callback (the one writer) and a recording's pump (the reader).
//
// The writer runs on a real-time audio thread, so its side never blocks and never
// allocates: it is a single-producer ring whose indexes are atomics, published after the
// copy. A full ring refuses the newest samples and counts them; unread samples are never
// overwritten, and a reader never sees a slot the writer has not finished. Readers (the
// pump, and the engine discarding a reused unit's backlog) are serialised by a mutex of
// their own, which the writer never touches.
//
// Sample number i lives at storage[i mod capacity]; 0 <= written - read <= capacity.
class CaptureRing {
 public:
  struct Counters {
    std::int64_t readIndex = 0;     // samples consumed since creation
    std::int64_t writeIndex = 0;    // samples stored since creation
    std::int64_t totalWritten = 0;  // = writeIndex; the progress the stall watchdog follows
    std::int64_t dropped = 0;       // samples refused (ring full) and render slices refused
    std::int64_t renderErrors = 0;  // failed render calls of the capture unit
  };

  static constexpr std::int64_t minimumCapacity = 65536;
  // At least 4 s of the device's rate: max(65536, floor(4 x rate)).
  static std::int64_t capacityFor(double sampleRate);

  // Allocates and zero-fills the storage; `capacity` must be positive (std::invalid_argument).
  explicit CaptureRing(std::int64_t capacity);
  CaptureRing(const CaptureRing&) = delete;
  CaptureRing& operator=(const CaptureRing&) = delete;

  std::int64_t capacity() const noexcept { return capacity_; }

  // Writer side: one thread at a time. Real-time safe (no lock, no allocation).
  // Stores up to `count` mono samples and returns how many it stored.
  std::int64_t write(const float* samples, std::int64_t count) noexcept;
  // Mixes interleaved frames of `channels` channels to mono (the mean of the channels) straight
  // into the storage; counts, stores and refuses frames like write(). Fewer than one channel
  // stores nothing.
  std::int64_t writeInterleaved(const float* frames, std::int64_t frameCount, std::int64_t channels) noexcept;
  // For a unit that refuses a whole render slice, and for a failed render call.
  void addDropped(std::int64_t count) noexcept;
  void addRenderError() noexcept;

  // Reader side. Moves up to `maxCount` of the oldest unread samples into `destination`;
  // returns how many (0 when the ring is empty).
  std::int64_t read(float* destination, std::int64_t maxCount);
  // Forgets everything unread (read index := write index), for a unit reused idle.
  void discardUnread();

  // Each counter is read atomically; the set is a consistent view when the writer is idle.
  Counters counters() const noexcept;
  std::int64_t unread() const noexcept;

 private:
  const std::int64_t capacity_;
  const std::unique_ptr<float[]> storage_;

  // Written by the writer only.
  alignas(64) std::atomic<std::int64_t> writeIndex_{0};
  std::atomic<std::int64_t> dropped_{0};
  std::atomic<std::int64_t> renderErrors_{0};
  // Written by readers only, under readerLock_.
  alignas(64) std::atomic<std::int64_t> readIndex_{0};
  std::mutex readerLock_;

  static_assert(std::atomic<std::int64_t>::is_always_lock_free);
};

}  // namespace tovik
