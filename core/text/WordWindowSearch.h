#pragma once

// Finds a run of words again in a longer list of words after a few of them were edited: the
// correction detector's search for the inserted words in each reading of the field.
//
// Every window of the field whose word edit distance to the words sought is at most the
// allowed cost is a hit; the best hit has the lowest cost, then the length closest to the
// words sought, then the start closest to where they were last seen, then the earliest end
// (and, at one end, the shortest window). For up to three words sought a hit must also keep
// one of the neighbours seen at the baseline, and among hits that differ from the words
// sought and are equally good but for their place, the nearest one whose words look like a
// fix of them wins: a word typed beside a one-word dictation is not taken for it. A window
// typed after the words found last, while they still stand, never looks like a fix. For four
// words sought or more, a hit at the anchor that is exact or looks like a fix beats every
// other (at the anchor: it starts where they were last seen, give or take the allowed cost,
// and keeps one of those neighbours): where the dictation stands twice, the copy the user is
// fixing is there.
//
// All windows that end at one field word are scored together by one alignment of the words
// sought, read backwards from that end, inside a band of the allowed cost on either side of
// the diagonal: a cheaper path cannot leave it. A band row that already exceeds the cost
// ends the alignment, so an end where nothing matches costs a few cells and one where the
// words end costs words × (2 × cost + 1): the work grows linearly with the field and the
// words sought. Inside a run of one word longer than the widest window an end aligns as the
// one before it, so a field that repeats one word costs a few steps a word. A field that
// repeats the words sought in another pattern makes every end such an end; a search gives
// up once it has done kWorkLimit comparisons' worth of work (asking whether a window looks
// like a fix counts as kFixCheckWork), so that one reading never costs more than a few
// milliseconds.
// Pure functions, any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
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
  // Whether the field words of a window look like a fix of the words sought; asked only of
  // windows that differ from them, to choose between two of up to three words sought, or
  // about one at the anchor. Empty: no window looks like one, and no window is preferred
  // for being at the anchor.
  std::function<bool(const Range&)> looksLikeAFix;
  // The field's words as written, when the answer of looksLikeAFix depends on nothing else:
  // windows of the same words are then asked about once. Empty: each window is asked.
  std::span<const std::string_view> texts{};
  // Where the words found last end, while they still stand where they were found: a window
  // that starts there or later was typed after them and is no fix of them. None: no such place.
  std::optional<std::size_t> typedAfter{};
};

// Up to this many words sought, a hit must keep a neighbour and one that looks like a fix is
// preferred to a nearer one.
inline constexpr std::size_t kFewWords = 3;
// The most work one search does, as pairs of words compared.
inline constexpr std::size_t kWorkLimit = 750'000;
// What asking once whether a window looks like a fix costs, as pairs of words compared (one
// check of a one-word window of a few syllables takes about as long as two thousand
// comparisons of the alignment).
inline constexpr std::size_t kFixCheckWork = 2'000;

// The best window of `field` for `sought` (never empty) within `allowedCost` word edits;
// absent when no window qualifies, the field is empty, or finding it would take more than
// kWorkLimit work.
std::optional<Range> find(const Keys& sought, const Keys& field, std::size_t allowedCost, const Context& context);

}  // namespace tovik::WordWindowSearch
