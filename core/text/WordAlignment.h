#pragma once

// Aligns two lists of words (a hash per word): which words of the later list stand as they
// stood in the earlier one, and the runs that changed between them, any number of them. The
// correction detector compares each reading of a field with the last one and with the
// baseline this way.
//
// A word diff with the usual shortcuts: the common start and end are matched first; what is
// left is aligned by the longest common subsequence when it is small (a full table), else by
// the shortest edit (Myers: the work grows with the words times the edits) when it differs by
// at most a few hundred words, else split at the words found exactly once
// on both sides (in the order both keep) and each piece aligned the same way. A piece with no
// such word, or one met after kWorkLimit work, is one changed run: a reading never costs more
// than a few milliseconds, and a long field with a few edits costs about what comparing it word
// by word does.
//
// A run that borders words of its own keys could stand at several places (a word pasted
// beside an equal one): each run is placed as late as it can stand, and says how early it could
// start as well.
//
// Holds its scratch and the last runs; a copy or a move starts empty, so that the detector
// holding it stays a value that copies cheaply.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovik {

class WordAlignment {
 public:
  // The words [lastStart, lastEnd) of the earlier list became the words [start, end) of the
  // later one; every start from `earliest` to `start` reads the same (earliest ≤ start), and
  // the words between two runs stand as they stood.
  struct Run {
    std::size_t lastStart = 0;
    std::size_t lastEnd = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t earliest = 0;
    bool operator==(const Run&) const = default;
  };

  // The most work one alignment does, as pairs of words compared or counted.
  static constexpr std::size_t kWorkLimit = 1'000'000;

  WordAlignment() = default;
  WordAlignment(const WordAlignment&) {}
  WordAlignment(WordAlignment&&) noexcept {}
  WordAlignment& operator=(const WordAlignment&) { return *this; }
  WordAlignment& operator=(WordAlignment&&) noexcept { return *this; }
  ~WordAlignment() = default;

  // The runs that changed from `last` to `now`, in order; good until the next call. Where a
  // small piece aligns equally well in several ways, the way that matches the most words
  // `preferred` marks (one flag per word of `now`, when given) is taken.
  const std::vector<Run>& align(std::span<const std::uint64_t> last, std::span<const std::uint64_t> now,
                                std::span<const char> preferred = {});

  // A mark per word of the earlier list carried to the `size` words of the later one: a word
  // that stands as it stood keeps its mark. One that some placing of a sliding run covers is
  // not certainly untouched and loses it; one that a sliding deletion leaves in place of either
  // of two words keeps it only when both had it.
  static std::vector<char> carried(const std::vector<char>& marks, std::span<const Run> runs, std::size_t size);

 private:
  void alignRange(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, int depth);
  // The longest common subsequence, by a full table, for a small piece.
  void alignByTable(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1);
  // False when the piece differs by more than the most edits, or the work ran out.
  bool alignByEdits(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1);
  void followTrail(std::size_t a0, std::size_t b0, std::ptrdiff_t n, std::ptrdiff_t m, std::ptrdiff_t edits);
  // False when the range has no word found once on both sides.
  bool alignByUniqueWords(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1, int depth);
  // The `count` words from a and b stand as they stood.
  void matched(std::size_t a, std::size_t b, std::size_t count);
  void placeRuns();

  std::span<const std::uint64_t> last_;
  std::span<const std::uint64_t> now_;
  std::span<const char> preferred_;
  std::size_t work_ = 0;
  // Where the words not yet matched or in a run begin.
  std::size_t lastAt_ = 0;
  std::size_t nowAt_ = 0;
  std::vector<Run> runs_;
  std::vector<std::uint16_t> table_;
  std::vector<std::int32_t> frontier_;
  std::vector<std::int32_t> trail_;
  struct Snake {
    std::size_t a;
    std::size_t b;
    std::size_t count;
  };
  std::vector<Snake> snakes_;
  struct Count {
    std::uint64_t word;
    std::uint32_t inLast;
    std::uint32_t inNow;
    std::uint32_t lastIndex;
    std::uint32_t nowIndex;
  };
  std::vector<Count> counts_;
  std::vector<char> used_;
  std::vector<std::pair<std::size_t, std::size_t>> anchors_;
  std::vector<std::size_t> tails_;
  std::vector<std::size_t> before_;
};

}  // namespace tovik
