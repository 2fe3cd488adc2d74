#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tovik::speech {

// Boundaries (first 0, last `count`) of the chunks a loop over `count` blocks that stream from
// memory is handed out in, in order: first one long run per thread, most of the loop, so each
// core streams one stretch of memory instead of starting cold at every short chunk; then
// chunks of at most `tail` blocks (and at least one per thread), which the threads share out
// to finish together. Where the runs would be no longer than `tail`, the shorter chunks only.
inline std::vector<std::int64_t> streamChunks(std::int64_t count, std::int64_t threads, std::int64_t tail) {
  threads = std::max<std::int64_t>(threads, 1);
  tail = std::max<std::int64_t>(tail, 1);
  std::vector<std::int64_t> bounds{0};
  std::int64_t at = 0;
  const std::int64_t run = count * 3 / (4 * threads);
  if (threads > 1 && run > tail) {
    for (std::int64_t t = 0; t < threads; ++t) bounds.push_back(at += run);
  }
  // The rest in equal chunks, at least one per thread so that all of them finish together.
  const std::int64_t rest = count - at, pieces = std::max((rest + tail - 1) / tail, std::min(rest, threads));
  for (std::int64_t i = 1; i <= pieces; ++i) bounds.push_back(at + rest * i / pieces);
  return bounds;
}

}  // namespace tovik::speech
