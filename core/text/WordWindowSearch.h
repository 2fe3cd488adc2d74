#pragma once

// Finds a run of words again in a longer list of words after a few of them were edited: the
// correction detector's search for the inserted words in each reading of the field.
//
// Every window of the field whose word edit distance to the words sought is at most the
// allowed cost is a hit; for up to three words sought a hit must also keep one of the
// neighbours seen at the baseline. The best hit has the lowest cost, then the length closest
// to the words sought, then the start nearest the index, then it was found first (the
// earliest end; at one end, the shorter window). Where the place the words are looked for is
// known (the dictation's place, moved by the last change), a hit that starts within the
// allowed cost of it beats every other: where the dictation stands twice, the copy dictated
// is the one being edited.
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

// Where the words are looked for and the keys beside them at the baseline (absent at an end
// of the field).
struct Context {
  // The place where they begin, when known; else where they were last found.
  std::size_t index = 0;
  std::optional<std::string> left;
  std::optional<std::string> right;
  // `index` is the place: hits that start within the allowed cost of it come first.
  bool placeKnown = false;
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
