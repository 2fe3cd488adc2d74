#include "core/text/WordWindowSearch.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>

namespace tovik::WordWindowSearch {

namespace {

// Words as numbers: each distinct sought key gets its own; a field word that is no sought
// word gets one no sought word has.
struct Numbered {
  std::vector<std::int32_t> sought;
  std::vector<std::int32_t> field;
};

Numbered numbered(const Keys& sought, const Keys& field) {
  constexpr std::int32_t kOther = -1;
  std::unordered_map<std::string_view, std::int32_t> ids;
  ids.reserve(sought.size());
  Numbered out;
  out.sought.reserve(sought.size());
  for (std::string_view key : sought) {
    out.sought.push_back(ids.emplace(key, static_cast<std::int32_t>(ids.size())).first->second);
  }
  out.field.reserve(field.size());
  for (std::string_view key : field) {
    const auto found = ids.find(key);
    out.field.push_back(found == ids.end() ? kOther : found->second);
  }
  return out;
}

// The costs of every window that ends at one field word, lengths cost.size() - 1 … 0 back
// from the diagonal: cell d of a band row is the alignment of the last i sought words with the
// last i + d - cap field words before the end. Costs are held saturated at cap + 1.
class EndAlignment {
 public:
  // Each row has a cell above the cost on either side of the band, which the band's edges
  // read instead of testing where they are.
  EndAlignment(const std::vector<std::int32_t>& sought, std::size_t cap)
      : sought_(sought), cap_(static_cast<std::uint32_t>(cap)), width_(2 * cap + 1),
        previous_(width_ + 2, cap_ + 1), current_(width_ + 2, cap_ + 1) {}

  // Aligns the sought words backwards from field word `end` (exclusive), adding the pairs
  // of words it compared to `*work`. False when no window ending there is within the cap;
  // otherwise costOf() answers for each length.
  bool align(const std::vector<std::int32_t>& field, std::size_t end, std::size_t* work) {
    const std::size_t n = sought_.size();
    const std::uint32_t over = cap_ + 1;
    const std::size_t cap = cap_;
    // Row 0: l field words against no sought word cost l.
    std::uint32_t* previous = previous_.data() + 1;
    std::uint32_t* current = current_.data() + 1;
    for (std::size_t d = 0; d < width_; ++d) {
      previous[d] = (d < cap || d - cap > end) ? over : static_cast<std::uint32_t>(d - cap);
    }
    for (std::size_t i = 1; i <= n; ++i) {
      *work += width_;
      if (row(field, end, i, previous, current) > cap_) return false;
      std::swap(previous, current);
    }
    // costOf() reads the last row from previous_.
    if (previous != previous_.data() + 1) std::swap(previous_, current_);
    return true;
  }

  // The cost of the window of `length` words ending at the aligned end; above the cap when
  // it is outside the band or dearer.
  std::uint32_t costOf(std::size_t length) const {
    const std::size_t n = sought_.size();
    if (length + cap_ < n || length > n + cap_) return cap_ + 1;
    return previous_[1 + length + cap_ - n];
  }

 private:
  // Fills band row i (the last i sought words) from row i - 1; its least cost.
  std::uint32_t row(const std::vector<std::int32_t>& field, std::size_t end, std::size_t i,
                    const std::uint32_t* previous, std::uint32_t* current) const {
    const std::uint32_t over = cap_ + 1;
    const std::size_t cap = cap_;
    const std::int32_t word = sought_[sought_.size() - i];
    if (end + cap < i) {
      std::fill(current, current + width_, over);
      return over;
    }
    // Cell d takes l = i + d - cap field words back from `end`: those before `first` would
    // take fewer than none, those after `last` more than there are.
    const std::size_t first = i < cap ? cap - i : 0;
    const std::size_t last = std::min(width_ - 1, end + cap - i);
    std::fill(current, current + first, over);
    std::uint32_t rowMin = over;
    std::size_t d = first;
    if (i <= cap) {
      // No field word: i sought words left out.
      current[d] = static_cast<std::uint32_t>(std::min<std::size_t>(i, over));
      rowMin = current[d];
      ++d;
    }
    // The field word cell d aligns with: end - l.
    const std::int32_t* words = field.data();
    const std::size_t back = end + cap - i;
    for (; d <= last; ++d) {
      std::uint32_t best = previous[d] + (words[back - d] == word ? 0 : 1);
      best = std::min(best, previous[d + 1] + 1);  // a sought word left out
      best = std::min(best, current[d - 1] + 1);   // a field word left out
      current[d] = std::min(best, over);
      rowMin = std::min(rowMin, current[d]);
    }
    std::fill(current + d, current + width_, over);
    return rowMin;
  }

  const std::vector<std::int32_t>& sought_;
  const std::uint32_t cap_;
  const std::size_t width_;
  std::vector<std::uint32_t> previous_;
  std::vector<std::uint32_t> current_;
};

std::size_t distance(std::size_t x, std::size_t y) { return x > y ? x - y : y - x; }

// Whether a window within the cost can end at a field word, by a test that never says no
// wrongly: of the last cost + 1 sought words at least one is kept, and it is aligned with one
// of the last 2 × cost + 1 field words before the end. Counted as the end moves on.
class TailFilter {
 public:
  TailFilter(const Numbered& words, std::size_t cap)
      : always_(words.sought.size() <= cap), span_(2 * cap + 1), inTail_(words.sought.size(), 0) {
    const std::size_t n = words.sought.size();
    for (std::size_t p = n - std::min(n, cap + 1); p < n; ++p) inTail_[static_cast<std::size_t>(words.sought[p])] = 1;
  }

  // Moves the end past field word end - 1; true when a window may end there.
  bool advance(const std::vector<std::int32_t>& field, std::size_t end) {
    count_ += counts(field[end - 1]);
    if (end > span_) count_ -= counts(field[end - 1 - span_]);
    return always_ || count_ > 0;
  }

 private:
  std::size_t counts(std::int32_t id) const { return id >= 0 && inTail_[static_cast<std::size_t>(id)] ? 1 : 0; }

  const bool always_;
  const std::size_t span_;
  std::vector<char> inTail_;
  std::size_t count_ = 0;
};

// The best hit met so far, in the order of preference.
class BestHit {
 public:
  BestHit(const Keys& field, std::size_t n, std::size_t cost, const Context& context)
      : field_(field), n_(n), cost_(cost), context_(context) {}

  // Records the window when it keeps a neighbour where it must and beats the best so far.
  void consider(Range range, std::size_t cost) {
    if (n_ <= kFewWords && !keepsANeighbour(range)) return;
    const Hit hit{range, cost, atPlace(range.start)};
    if (!best_ || better(hit, *best_)) best_ = hit;
  }

  // The best so far is the words exactly as sought: only another exact copy nearer the index
  // can beat it, or a window at the place where it is not.
  bool isExact() const { return best_ && best_->cost == 0 && best_->range.end - best_->range.start == n_; }
  // Some window that starts at `earliestStart` or later could still beat the best by being at
  // the place.
  bool placeMayWinFrom(std::size_t earliestStart) const {
    return context_.placeKnown && !best_->atPlace && earliestStart <= context_.index + cost_;
  }
  // Some window that ends at `end` and starts at `earliestStart` or later could.
  bool placeMayWinAt(std::size_t end, std::size_t earliestStart) const {
    return placeMayWinFrom(earliestStart) && end + cost_ > context_.index;
  }
  // No exact copy that starts at `start` or later is nearer the index than the best.
  bool settledFrom(std::size_t start) const {
    return start >= context_.index && start - context_.index >= distance(best_->range.start, context_.index);
  }
  std::optional<Range> range() const {
    if (!best_) return std::nullopt;
    return best_->range;
  }

 private:
  struct Hit {
    Range range;
    std::size_t cost;
    bool atPlace;
  };

  bool atPlace(std::size_t start) const { return context_.placeKnown && distance(start, context_.index) <= cost_; }
  bool keepsANeighbour(const Range& r) const {
    const std::optional<std::string_view> left = r.start == 0 ? std::nullopt : keyAt(r.start - 1);
    return same(left, context_.left) || same(keyAt(r.end), context_.right);
  }
  bool better(const Hit& h, const Hit& than) const {
    if (h.atPlace != than.atPlace) return h.atPlace;
    if (h.cost != than.cost) return h.cost < than.cost;
    const std::size_t length = distance(h.range.end - h.range.start, n_);
    const std::size_t thanLength = distance(than.range.end - than.range.start, n_);
    if (length != thanLength) return length < thanLength;
    return distance(h.range.start, context_.index) < distance(than.range.start, context_.index);
  }
  std::optional<std::string_view> keyAt(std::size_t index) const {
    if (index >= field_.size()) return std::nullopt;
    return field_[index];
  }
  static bool same(const std::optional<std::string_view>& key, const std::optional<std::string>& seen) {
    return key.has_value() == seen.has_value() && (!key || *key == *seen);
  }

  const Keys& field_;
  const std::size_t n_;
  const std::size_t cost_;
  const Context& context_;
  std::optional<Hit> best_;
};

}  // namespace

std::optional<Range> find(const Keys& sought, const Keys& field, std::size_t allowedCost, const Context& context) {
  const std::size_t n = sought.size();
  const std::size_t m = field.size();
  if (m == 0 || n == 0) return std::nullopt;
  const Numbered words = numbered(sought, field);
  EndAlignment alignment(words.sought, allowedCost);
  TailFilter filter(words, allowedCost);
  std::size_t work = 0;
  BestHit best(field, n, allowedCost, context);
  // No window is shorter than this, so no end comes before it.
  const std::size_t shortest = std::max<std::size_t>(1, n > allowedCost ? n - allowedCost : 1);
  // Inside a run of words the alignment cannot tell apart (one word, or words none of which is
  // sought) longer than the widest window, an end aligns as the one before it did: a field
  // that repeats one word costs a few steps a word whatever the words sought.
  const std::size_t sameAsBefore = n + allowedCost + 1;
  std::size_t run = 0;  // field words numbered as the last one, back from it
  std::size_t alignedEnd = 0;
  bool alignedAny = false;  // whether some window ended at alignedEnd within the cost
  for (std::size_t end = 1; end <= m; ++end) {
    if (work > kWorkLimit) return std::nullopt;
    run = end > 1 && words.field[end - 1] == words.field[end - 2] ? run + 1 : 1;
    const bool mayEnd = filter.advance(words.field, end);
    if (end < shortest) continue;
    // Once an exact copy is found, only another one nearer the index can beat it, or a window
    // at the place: only the ends of such windows are aligned.
    const std::size_t earliestStart = end - std::min(end, n + allowedCost);
    if (best.isExact() && !best.placeMayWinAt(end, earliestStart)) {
      if (best.settledFrom(end - n) && !best.placeMayWinFrom(earliestStart)) break;
      const auto from = words.field.begin() + static_cast<std::ptrdiff_t>(end - n);
      const auto differs = std::mismatch(words.sought.begin(), words.sought.end(), from).first;
      work += static_cast<std::size_t>(differs - words.sought.begin()) + 1;
      if (differs == words.sought.end()) best.consider({end - n, end}, 0);
      continue;
    }
    if (alignedEnd + 1 == end && run >= sameAsBefore) {
      work += 2 * allowedCost + 1;
    } else {
      alignedAny = mayEnd && alignment.align(words.field, end, &work);
    }
    alignedEnd = end;
    if (!alignedAny) continue;
    for (std::size_t length = shortest; length <= n + allowedCost && length <= end; ++length) {
      const std::size_t cost = alignment.costOf(length);
      if (cost <= allowedCost) best.consider({end - length, end}, cost);
    }
  }
  if (work > kWorkLimit) return std::nullopt;
  return best.range();
}

}  // namespace tovik::WordWindowSearch
