#pragma once

// The plain form of the search for inserted words, kept only as the reference the banded
// search must equal: one approximate-match table over the whole field picks the ends where a
// match within the cost can end, and every window of an allowed length ending there is scored
// with a full edit-distance table of its own; the best is chosen by the same order of
// preference. Quadratic in the words sought, and without the search's work limit; tests only.

#include <algorithm>
#include <optional>
#include <vector>

#include "core/text/WordWindowSearch.h"

namespace tovik::testing {

// Word edit distance with an early exit: cap + 1 once it must exceed cap.
inline std::size_t cappedWordDistance(const WordWindowSearch::Keys& a, const WordWindowSearch::Keys& b,
                                      std::size_t cap) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if ((n > m ? n - m : m - n) > cap) return cap + 1;
  if (n == 0 || m == 0) return std::max(n, m);
  std::vector<std::size_t> previous(m + 1);
  std::vector<std::size_t> current(m + 1);
  for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = i;
    std::size_t rowMin = current[0];
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({substitute, previous[j] + 1, current[j - 1] + 1});
      rowMin = std::min(rowMin, current[j]);
    }
    if (rowMin > cap) return cap + 1;
    std::swap(previous, current);
  }
  return previous[m];
}

inline std::optional<WordWindowSearch::Range> referenceWindowSearch(const WordWindowSearch::Keys& a,
                                                                    const WordWindowSearch::Keys& b,
                                                                    std::size_t allowed,
                                                                    const WordWindowSearch::Context& context) {
  using Range = WordWindowSearch::Range;
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (m == 0) return std::nullopt;

  // Approximate match: the match may begin anywhere, so row 0 is all zeros.
  std::vector<std::size_t> previous(m + 1, 0);
  std::vector<std::size_t> current(m + 1);
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t substitute = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      current[j] = std::min({substitute, previous[j] + 1, current[j - 1] + 1});
    }
    std::swap(previous, current);
  }

  struct Hit {
    Range range;
    std::size_t cost;
  };
  std::optional<Hit> best;
  auto distance = [](std::size_t x, std::size_t y) { return x > y ? x - y : y - x; };
  auto keyAt = [&](std::size_t index) -> std::optional<std::string> {
    if (index >= m) return std::nullopt;
    return std::string(b[index]);
  };
  auto keepsANeighbour = [&](const Range& r) {
    const std::optional<std::string> left = r.start == 0 ? std::nullopt : keyAt(r.start - 1);
    return left == context.left || keyAt(r.end) == context.right;
  };
  auto atPlace = [&](const Range& r) { return context.placeKnown && distance(r.start, context.index) <= allowed; };
  auto better = [&](const Hit& h, const Hit& than) {
    if (atPlace(h.range) != atPlace(than.range)) return atPlace(h.range);
    if (h.cost != than.cost) return h.cost < than.cost;
    const std::size_t hLength = distance(h.range.end - h.range.start, n);
    const std::size_t thanLength = distance(than.range.end - than.range.start, n);
    if (hLength != thanLength) return hLength < thanLength;
    return distance(h.range.start, context.index) < distance(than.range.start, context.index);
  };

  const std::size_t shortest = std::max<std::size_t>(1, n > allowed ? n - allowed : 1);
  for (std::size_t j = 1; j <= m; ++j) {
    if (previous[j] > allowed) continue;
    for (std::size_t length = shortest; length <= n + allowed && length <= j; ++length) {
      const std::size_t s = j - length;
      const WordWindowSearch::Keys window(b.begin() + static_cast<std::ptrdiff_t>(s),
                                         b.begin() + static_cast<std::ptrdiff_t>(j));
      const std::size_t cost = cappedWordDistance(a, window, allowed);
      if (cost > allowed) continue;
      if (n <= 3 && !keepsANeighbour({s, j})) continue;
      const Hit hit{{s, j}, cost};
      if (!best || better(hit, *best)) best = hit;
    }
  }
  if (!best) return std::nullopt;
  return best->range;
}

}  // namespace tovik::testing
