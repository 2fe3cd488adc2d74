#pragma once

// Finds a run of words again in a longer list of words after a few of them were edited: the
// correction detector's search for the inserted words in each reading of the field.
//
// Every window of the field whose word edit distance to the words sought is at most the
// allowed cost is a hit; the best hit has the lowest cost, then the length closest to the
// words sought, then the start closest to where they were last seen, then the earliest end
// (and, at one end, the shortest window). For up to three words sought a hit must also keep
// one of the neighbours seen at the baseline.
//
// All windows that end at one field word are scored together by one alignment of the words
// sought, read backwards from that end, inside a band of the allowed cost on either side of
// the diagonal: a cheaper path cannot leave it. A band row that already exceeds the cost
// ends the alignment, so an end where nothing matches costs a few cells and one where the
// words end costs words × (2 × cost + 1): the work grows linearly with the field and the
// words sought. Pure functions, any thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::WordWindowSearch {

using Keys = std::vector<std::string_view>;

// A window of field words [start, end).
struct Range {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const Range&) const = default;
};

// Where the words were last seen and the keys beside them at the baseline (absent at an end
// of the field).
struct Context {
  std::size_t index = 0;
  std::optional<std::string> left;
  std::optional<std::string> right;
};

// The best window of `field` for `sought` (never empty) within `allowedCost` word edits;
// absent when no window qualifies or the field is empty.
std::optional<Range> find(const Keys& sought, const Keys& field, std::size_t allowedCost, const Context& context);

}  // namespace tovik::WordWindowSearch
