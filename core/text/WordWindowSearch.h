#pragma once

// Finds a run of words again in a longer list of words after a few of them were edited: the
// correction detector's search for the inserted words in each reading of the field.
//
// Every window of the field whose word edit distance to the words sought is at most the
// allowed cost is a hit. A hit at the place where the words stood at the last reading (moved
// by what changed since) beats every hit away from it, however cheap: where the dictation
// stands twice, or a term the user typed long before stands beside the same neighbour, the
// words being edited are at the place. Then the best hit has the lowest cost, then the
// length closest to the words sought, then the start closest to where they were last seen,
// then the earliest end (and, at one end, the shortest window). For up to three words sought
// a hit must also keep one of the neighbours seen at the baseline.
//
// All windows that end at one field word are scored together by one alignment of the words
// sought, read backwards from that end, inside a band of the allowed cost on either side of
// the diagonal: a cheaper path cannot leave it. A band row that already exceeds the cost
// ends the alignment, so an end where nothing matches costs a few cells and one where the
// words end costs words × (2 × cost + 1): the work grows linearly with the field and the
// words sought. Inside a run of one word longer than the widest window an end aligns as the
// one before it, so a field that repeats one word costs a few steps a word. A field that
// repeats the words sought in another pattern makes every end such an end; a search gives
// up once it has done kWorkLimit comparisons' worth of work, so that one reading never costs
// more than a few milliseconds.
// Pure functions, any thread.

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
  // Where the words stood at the last reading, in this field's words: a window that overlaps
  // or touches it is at the place. None: every window is.
  std::optional<Range> place{};
};

// Up to this many words sought, a hit must keep a neighbour.
inline constexpr std::size_t kFewWords = 3;
// The most work one search does, as pairs of words compared.
inline constexpr std::size_t kWorkLimit = 750'000;

// The best window of `field` for `sought` (never empty) within `allowedCost` word edits;
// absent when no window qualifies, the field is empty, or finding it would take more than
// kWorkLimit work.
std::optional<Range> find(const Keys& sought, const Keys& field, std::size_t allowedCost, const Context& context);

}  // namespace tovik::WordWindowSearch
