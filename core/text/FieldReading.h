#pragma once

// One reading of a field as the correction detector compares it: the field's words, a hash of
// each word's key (readings are compared by these) and the keys for the window search.
//
// The detector keeps one and reads every field into it: a long field's buffers, allocated and
// freed at each of several readings a second, go back to the system and fault in afresh each
// time, which costs more than the reading itself on a busy machine (the watch reads with its
// one detector, so its buffers live as long as the watch). What it holds is scratch, good
// until the next read(): a copy or a move starts empty and an assignment keeps the buffers it
// has, so that the detector stays a value that copies as cheaply as before and no two
// detectors share one.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text/CorrectionWords.h"
#include "core/text/WordWindowSearch.h"

namespace tovik {

class FieldReading {
 public:
  FieldReading() = default;
  FieldReading(const FieldReading&) {}
  FieldReading(FieldReading&&) noexcept {}
  FieldReading& operator=(const FieldReading&) { return *this; }
  FieldReading& operator=(FieldReading&&) noexcept { return *this; }
  ~FieldReading() = default;

  // Reads the field's words in place of those held.
  void read(std::string_view fieldText);

  const CorrectionWords::List& words() const { return words_; }
  const std::vector<std::uint64_t>& hashes() const { return hashes_; }
  // Views of the words' keys.
  const WordWindowSearch::Keys& keys() const { return keys_; }

 private:
  CorrectionWords::List words_;
  std::vector<std::uint64_t> hashes_;
  WordWindowSearch::Keys keys_;
};

}  // namespace tovik
