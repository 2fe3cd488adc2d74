#include "core/text/WordWindowSearch.h"

#include <algorithm>
#include <cstdint>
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
  EndAlignment(const std::vector<std::int32_t>& sought, std::size_t cap)
      : sought_(sought), cap_(static_cast<std::uint32_t>(cap)), width_(2 * cap + 1),
        previous_(width_), current_(width_) {}

  // Aligns the sought words backwards from field word `end` (exclusive). False when no
  // window ending there is within the cap; otherwise costOf() answers for each length.
  bool align(const std::vector<std::int32_t>& field, std::size_t end) {
    const std::size_t n = sought_.size();
    const std::uint32_t over = cap_ + 1;
    const std::size_t cap = cap_;
    // Row 0: l field words against no sought word cost l.
    for (std::size_t d = 0; d < width_; ++d) {
      previous_[d] = (d < cap || d - cap > end) ? over : static_cast<std::uint32_t>(d - cap);
    }
    for (std::size_t i = 1; i <= n; ++i) {
      const std::int32_t word = sought_[n - i];
      std::uint32_t rowMin = over;
      for (std::size_t d = 0; d < width_; ++d) {
        // l = i + d - cap field words taken back from `end`.
        if (i + d < cap || i + d - cap > end) {
          current_[d] = over;
          continue;
        }
        const std::size_t l = i + d - cap;
        std::uint32_t best = over;
        if (l == 0) {
          best = static_cast<std::uint32_t>(std::min<std::size_t>(i, over));
        } else {
          const std::uint32_t substitute = previous_[d] + (field[end - l] == word ? 0 : 1);
          best = std::min(best, substitute);
          if (d + 1 < width_) best = std::min(best, previous_[d + 1] + 1);  // a sought word left out
          if (d > 0) best = std::min(best, current_[d - 1] + 1);            // a field word left out
        }
        current_[d] = std::min(best, over);
        rowMin = std::min(rowMin, current_[d]);
      }
      if (rowMin > cap_) return false;
      std::swap(previous_, current_);
    }
    return true;
  }

  // The cost of the window of `length` words ending at the aligned end; above the cap when
  // it is outside the band or dearer.
  std::uint32_t costOf(std::size_t length) const {
    const std::size_t n = sought_.size();
    if (length + cap_ < n || length > n + cap_) return cap_ + 1;
    return previous_[length + cap_ - n];
  }

 private:
  const std::vector<std::int32_t>& sought_;
  const std::uint32_t cap_;
  const std::size_t width_;
  std::vector<std::uint32_t> previous_;
  std::vector<std::uint32_t> current_;
};

std::size_t distance(std::size_t x, std::size_t y) { return x > y ? x - y : y - x; }

}  // namespace

std::optional<Range> find(const Keys& sought, const Keys& field, std::size_t allowedCost, const Context& context) {
  const std::size_t n = sought.size();
  const std::size_t m = field.size();
  if (m == 0 || n == 0) return std::nullopt;
  const Numbered words = numbered(sought, field);

  struct Hit {
    Range range;
    std::size_t cost;
  };
  std::optional<Hit> best;
  const auto better = [&](const Hit& h, const Hit& than) {
    if (h.cost != than.cost) return h.cost < than.cost;
    const std::size_t hLength = distance(h.range.end - h.range.start, n);
    const std::size_t thanLength = distance(than.range.end - than.range.start, n);
    if (hLength != thanLength) return hLength < thanLength;
    return distance(h.range.start, context.index) < distance(than.range.start, context.index);
  };
  const auto keyAt = [&](std::size_t index) -> std::optional<std::string_view> {
    if (index >= m) return std::nullopt;
    return field[index];
  };
  const auto same = [](const std::optional<std::string_view>& key, const std::optional<std::string>& seen) {
    return key.has_value() == seen.has_value() && (!key || *key == *seen);
  };

  EndAlignment alignment(words.sought, allowedCost);
  const std::size_t shortest = std::max<std::size_t>(1, n > allowedCost ? n - allowedCost : 1);
  for (std::size_t end = 1; end <= m; ++end) {
    if (!alignment.align(words.field, end)) continue;
    for (std::size_t length = shortest; length <= n + allowedCost && length <= end; ++length) {
      const std::size_t cost = alignment.costOf(length);
      if (cost > allowedCost) continue;
      const std::size_t start = end - length;
      if (n <= 3) {
        const std::optional<std::string_view> left = start == 0 ? std::nullopt : keyAt(start - 1);
        if (!same(left, context.left) && !same(keyAt(end), context.right)) continue;
      }
      const Hit hit{{start, end}, cost};
      if (!best || better(hit, *best)) best = hit;
    }
  }
  if (!best) return std::nullopt;
  return best->range;
}

}  // namespace tovik::WordWindowSearch
