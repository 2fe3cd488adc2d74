#include "core/text/WordAlignment.h"

#include <algorithm>
#include <bit>

namespace tovik {

namespace {

// A piece of at most this many pairs of words is aligned by the full table; its scores (a match
// weighs more than all the preferred words together) stay within 16 bits.
constexpr std::size_t kTableCells = 1u << 12;
// The most words one piece may differ by for the shortest edit: its trail of frontiers grows with
// the square of that.
constexpr std::ptrdiff_t kMostEdits = 400;
// Splitting at unique words goes no deeper than this.
constexpr int kMostDepth = 32;

}  // namespace

const std::vector<WordAlignment::Run>& WordAlignment::align(std::span<const std::uint64_t> last,
                                                            std::span<const std::uint64_t> now,
                                                            std::span<const char> preferred) {
  last_ = last;
  now_ = now;
  preferred_ = preferred;
  work_ = 0;
  lastAt_ = 0;
  nowAt_ = 0;
  runs_.clear();
  alignRange(0, last.size(), 0, now.size(), 0);
  if (lastAt_ < last.size() || nowAt_ < now.size()) runs_.push_back({lastAt_, last.size(), nowAt_, now.size(), 0});
  placeRuns();
  return runs_;
}

std::vector<char> WordAlignment::carried(const std::vector<char>& marks, std::span<const Run> runs,
                                         std::size_t size) {
  std::vector<char> out(size, 0);
  std::size_t lastAt = 0;
  std::size_t at = 0;
  const auto copy = [&](std::size_t lastEnd) {
    std::copy(marks.begin() + static_cast<std::ptrdiff_t>(lastAt), marks.begin() + static_cast<std::ptrdiff_t>(lastEnd),
              out.begin() + static_cast<std::ptrdiff_t>(at));
  };
  for (const Run& r : runs) {
    copy(r.lastStart);
    const std::size_t deleted = r.lastEnd - r.lastStart;
    for (std::size_t i = r.earliest; i < r.start; ++i) {
      out[i] = static_cast<char>(r.end == r.start && out[i] && marks[i - r.start + r.lastStart + deleted]);
    }
    lastAt = r.lastEnd;
    at = r.end;
  }
  copy(marks.size());
  return out;
}

void WordAlignment::matched(std::size_t a, std::size_t b, std::size_t count) {
  if (count == 0) return;
  if (a > lastAt_ || b > nowAt_) runs_.push_back({lastAt_, a, nowAt_, b, 0});
  lastAt_ = a + count;
  nowAt_ = b + count;
}

void WordAlignment::alignRange(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, int depth) {
  std::size_t head = 0;
  while (a0 + head < a1 && b0 + head < b1 && last_[a0 + head] == now_[b0 + head]) ++head;
  std::size_t tail = 0;
  while (a1 - tail > a0 + head && b1 - tail > b0 + head && last_[a1 - 1 - tail] == now_[b1 - 1 - tail]) ++tail;
  work_ += head + tail;
  matched(a0, b0, head);
  a0 += head;
  b0 += head;
  a1 -= tail;
  b1 -= tail;
  // What is left unaligned here becomes part of the run the next match closes.
  if (a0 < a1 && b0 < b1 && work_ <= kWorkLimit) {
    if ((a1 - a0) * (b1 - b0) <= kTableCells) {
      alignByTable(a0, a1, b0, b1);
    } else if (!alignByEdits(a0, a1, b0, b1) && depth < kMostDepth) {
      alignByUniqueWords(a0, a1, b0, b1, depth);
    }
  }
  matched(a1, b1, tail);
}

void WordAlignment::alignByTable(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
  const std::size_t n = a1 - a0;
  const std::size_t m = b1 - b0;
  const std::size_t width = m + 1;
  const auto match = static_cast<std::uint16_t>(std::min(n, m) + 1);
  work_ += n * m;
  table_.assign((n + 1) * width, 0);
  const auto score = [&](std::size_t i, std::size_t j) -> std::uint16_t& { return table_[i * width + j]; };
  // A match of last [a0 + i] with now [b0 + j], weighed; 0 for none.
  const auto matchScore = [&](std::size_t i, std::size_t j) -> std::uint16_t {
    if (last_[a0 + i] != now_[b0 + j]) return 0;
    const bool isPreferred = !preferred_.empty() && preferred_[b0 + j];
    return static_cast<std::uint16_t>(match + (isPreferred ? 1 : 0));
  };
  // score(i, j): the best alignment of last [a0 + i, a1) with now [b0 + j, b1).
  for (std::size_t i = n; i-- > 0;) {
    for (std::size_t j = m; j-- > 0;) {
      const std::uint16_t weight = matchScore(i, j);
      std::uint16_t best = std::max(score(i + 1, j), score(i, j + 1));
      if (weight != 0) best = std::max(best, static_cast<std::uint16_t>(weight + score(i + 1, j + 1)));
      score(i, j) = best;
    }
  }
  // Equal words are matched as early as the best alignment allows: a run stands as late as it can.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n && j < m) {
    const std::uint16_t weight = matchScore(i, j);
    if (weight != 0 && score(i, j) == weight + score(i + 1, j + 1)) {
      matched(a0 + i, b0 + j, 1);
      ++i;
      ++j;
    } else if (score(i + 1, j) >= score(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
}

bool WordAlignment::alignByEdits(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
  // The greedy shortest edit (Myers): round d holds, per diagonal k = x - y, the furthest x that
  // d edits reach, after following the equal words from there.
  const auto n = static_cast<std::ptrdiff_t>(a1 - a0);
  const auto m = static_cast<std::ptrdiff_t>(b1 - b0);
  const std::ptrdiff_t most = std::min(n + m, kMostEdits);
  const std::ptrdiff_t middle = most + 1;
  frontier_.assign(static_cast<std::size_t>(2 * most + 3), 0);
  trail_.clear();
  const auto at = [&](std::ptrdiff_t k) -> std::int32_t& { return frontier_[static_cast<std::size_t>(middle + k)]; };
  for (std::ptrdiff_t d = 0; d <= most; ++d) {
    for (std::ptrdiff_t k = -d; k <= d; k += 2) {
      std::ptrdiff_t x = k == -d || (k != d && at(k - 1) < at(k + 1)) ? at(k + 1) : at(k - 1) + 1;
      std::ptrdiff_t y = x - k;
      const std::ptrdiff_t from = x;
      while (x < n && y < m && last_[a0 + static_cast<std::size_t>(x)] == now_[b0 + static_cast<std::size_t>(y)]) {
        ++x;
        ++y;
      }
      work_ += static_cast<std::size_t>(x - from) + 1;
      at(k) = static_cast<std::int32_t>(x);
      if (x >= n && y >= m) {
        trail_.insert(trail_.end(), frontier_.begin() + middle - d, frontier_.begin() + middle + d + 1);
        followTrail(a0, b0, n, m, d);
        return true;
      }
    }
    trail_.insert(trail_.end(), frontier_.begin() + middle - d, frontier_.begin() + middle + d + 1);
    if (work_ > kWorkLimit) return false;
  }
  return false;
}

void WordAlignment::followTrail(std::size_t a0, std::size_t b0, std::ptrdiff_t n, std::ptrdiff_t m,
                                std::ptrdiff_t edits) {
  // Round d's frontier is kept at d * d, diagonal k at d + k.
  const auto reached = [&](std::ptrdiff_t d, std::ptrdiff_t k) {
    return static_cast<std::ptrdiff_t>(trail_[static_cast<std::size_t>(d * d + d + k)]);
  };
  snakes_.clear();
  std::ptrdiff_t x = n;
  std::ptrdiff_t y = m;
  for (std::ptrdiff_t d = edits; d > 0; --d) {
    const std::ptrdiff_t k = x - y;
    const bool down = k == -d || (k != d && reached(d - 1, k - 1) < reached(d - 1, k + 1));
    const std::ptrdiff_t previousK = down ? k + 1 : k - 1;
    const std::ptrdiff_t previousX = reached(d - 1, previousK);
    const std::ptrdiff_t previousY = previousX - previousK;
    const std::ptrdiff_t snakeX = down ? previousX : previousX + 1;
    snakes_.push_back({static_cast<std::size_t>(snakeX), static_cast<std::size_t>(snakeX - k),
                       static_cast<std::size_t>(x - snakeX)});
    x = previousX;
    y = previousY;
  }
  snakes_.push_back({0, 0, static_cast<std::size_t>(x)});
  for (auto s = snakes_.rbegin(); s != snakes_.rend(); ++s) matched(a0 + s->a, b0 + s->b, s->count);
}

bool WordAlignment::alignByUniqueWords(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, int depth) {
  const std::size_t size = std::bit_ceil(2 * (a1 - a0 + b1 - b0));
  const int shift = 64 - std::countr_zero(size);
  work_ += size + (a1 - a0) + (b1 - b0);
  counts_.assign(size, Count{0, 0, 0, 0, 0});
  const auto slotOf = [&](std::uint64_t word) -> Count& {
    std::size_t slot = static_cast<std::size_t>((word * 0x9E3779B97F4A7C15ull) >> shift);
    while (counts_[slot].inLast + counts_[slot].inNow != 0 && counts_[slot].word != word) {
      slot = (slot + 1) & (size - 1);
    }
    counts_[slot].word = word;
    return counts_[slot];
  };
  for (std::size_t a = a0; a < a1; ++a) {
    Count& c = slotOf(last_[a]);
    ++c.inLast;
    c.lastIndex = static_cast<std::uint32_t>(a);
  }
  for (std::size_t b = b0; b < b1; ++b) {
    Count& c = slotOf(now_[b]);
    ++c.inNow;
    c.nowIndex = static_cast<std::uint32_t>(b);
  }
  anchors_.clear();
  for (std::size_t a = a0; a < a1; ++a) {
    const Count& c = slotOf(last_[a]);
    if (c.inLast == 1 && c.inNow == 1) anchors_.emplace_back(a, c.nowIndex);
  }
  if (anchors_.empty()) return false;
  // The longest run of unique words in the same order on both sides (patience sorting).
  tails_.clear();
  before_.assign(anchors_.size(), anchors_.size());
  for (std::size_t k = 0; k < anchors_.size(); ++k) {
    const auto at = std::lower_bound(tails_.begin(), tails_.end(), anchors_[k].second,
                                     [&](std::size_t t, std::size_t b) { return anchors_[t].second < b; });
    if (at != tails_.begin()) before_[k] = *(at - 1);
    if (at == tails_.end()) {
      tails_.push_back(k);
    } else {
      *at = k;
    }
  }
  std::vector<std::pair<std::size_t, std::size_t>> chain(tails_.size());
  for (std::size_t k = tails_.back(), i = chain.size(); i-- > 0; k = before_[k]) chain[i] = anchors_[k];
  std::size_t a = a0;
  std::size_t b = b0;
  for (const auto& [anchorA, anchorB] : chain) {
    alignRange(a, anchorA, b, anchorB, depth + 1);
    matched(anchorA, anchorB, 1);
    a = anchorA + 1;
    b = anchorB + 1;
  }
  alignRange(a, a1, b, b1, depth + 1);
  return true;
}

void WordAlignment::placeRuns() {
  // As late as each can stand, short of the next run...
  for (std::size_t k = 0; k < runs_.size(); ++k) {
    Run& r = runs_[k];
    const std::size_t limit = k + 1 < runs_.size() ? runs_[k + 1].lastStart : last_.size();
    while (r.lastEnd < limit && last_[r.lastStart] == now_[r.start]) {
      ++r.lastStart;
      ++r.lastEnd;
      ++r.start;
      ++r.end;
    }
  }
  // ...which it may now touch: then the two are one.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < runs_.size(); ++k) {
    if (kept > 0 && runs_[kept - 1].lastEnd == runs_[k].lastStart) {
      runs_[kept - 1].lastEnd = runs_[k].lastEnd;
      runs_[kept - 1].end = runs_[k].end;
    } else {
      runs_[kept++] = runs_[k];
    }
  }
  runs_.resize(kept);
  // How far back each could stand as well: while the words it ends with equal those before it.
  std::size_t previousEnd = 0;
  for (Run& r : runs_) {
    std::size_t back = 0;
    while (back < r.start - previousEnd && last_[r.lastEnd - 1 - back] == now_[r.end - 1 - back]) ++back;
    r.earliest = r.start - back;
    previousEnd = r.end;
  }
}

}  // namespace tovik
