#pragma once

// The field as it stood when the correction detector took its baseline, which each reading is
// compared with by a word alignment, however many places were edited since: which words stand
// as they stood outside the dictation, and between which of them the dictated words stood.
// Immutable once made; the detector's copies share it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/text/WordAlignment.h"

namespace tovik {

class CorrectionBaseline {
 public:
  // `words`: a hash of each word's key; the dictated words are [start, end) of them.
  CorrectionBaseline(std::vector<std::uint64_t> words, std::size_t start, std::size_t end);

  const std::vector<std::uint64_t>& words() const { return words_; }
  // Per word: it stood outside the dictation.
  const std::vector<char>& context() const { return context_; }

  struct Comparison {
    // Per word of the reading: it stood outside the dictation and stands as it stood.
    std::vector<char> untouched;
    // The dictated words' place lies in [from, to) of the reading: after every such word that
    // stood before them, before every one that stood after them.
    std::size_t from = 0;
    std::size_t to = 0;
  };
  // `alignment` lends its scratch; `followed` (a flag per word of the reading: the chain of
  // readings says it stands untouched) decides between alignments equally good.
  Comparison compare(std::span<const std::uint64_t> reading, std::span<const char> followed,
                     WordAlignment& alignment) const;

 private:
  std::vector<std::uint64_t> words_;
  std::vector<char> context_;
  std::size_t start_;
};

}  // namespace tovik
