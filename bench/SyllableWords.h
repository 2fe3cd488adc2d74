#pragma once

#include <string>

namespace tovik::bench {

// Made-up Cyrillic words from fixed syllables: as many distinct words as a benchmark needs,
// none of them a real word or a vocabulary alias.
inline std::string syllableWord(unsigned n, const std::string& ending = "") {
  static const char* syllables[] = {"ка", "ро", "ми", "ту", "ле", "зо", "ни", "ва", "ша", "пу", "дэ", "гри"};
  std::string word;
  do {
    word += syllables[n % 12];
    n /= 12;
  } while (n > 0);
  return word + ending;
}

}  // namespace tovik::bench
