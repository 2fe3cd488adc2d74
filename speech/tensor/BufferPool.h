#pragma once

#include <cstddef>
#include <cstdint>

namespace tovik::speech::memory {

// Owned tensor storage comes from here. A freed buffer is kept for the next request of the
// same size class instead of going back to the C library, which hands large blocks back to
// the system: every operation of a window would otherwise fault its output in page by page.
// Sizes round up to classes an eighth of a power of two apart, so a key/value cache growing
// by one position keeps reusing one buffer. The pool is the `ReusableMemory` of the memory
// accounting: a handed-out buffer counts as active, a kept one as cached. Thread-safe.

// 64-byte aligned storage of at least `bytes`; `capacity` receives what was reserved, to be
// given back to `releaseBuffer`.
void* acquireBuffer(std::size_t bytes, std::size_t& capacity);
void releaseBuffer(void* buffer, std::size_t capacity);

// The size a request of `bytes` reserves.
std::size_t bufferClass(std::size_t bytes);

// Attaches the pool to the memory accounting again after another cache took its place.
void attachBufferPool();

// Requests the pool had to serve from the C library (cumulative, for tests and benchmarks:
// a steady state makes none).
std::uint64_t freshBufferCount();

}  // namespace tovik::speech::memory
