#pragma once

// Reduces the loops a speech decoder falls into when it loses track to one copy: a syllable
// repeated inside one long word («ахахахах…») or a word or short phrase said over and over
// («спасибо за просмотр спасибо за просмотр …»). Digits said one by one («1 1 1 1 1 2») are
// kept as dictated: a phrase made of digit words alone is never a loop. Applied by the
// recogniser to its decoded text; not a stage of the rule cleaner. Pure function, safe on any
// thread.

#include <string>
#include <string_view>

namespace tovik::PhraseLoopCollapser {

// The longest phrase, in words, that is looked for.
inline constexpr int maxPhraseWords = 6;

struct Result {
  std::string text;
  bool collapsed = false;
  bool operator==(const Result&) const = default;
};

// With `collapsed` false the text is the input, byte for byte. With `collapsed` true the
// remaining words are joined with single spaces and the text ends a sentence.
Result collapse(std::string_view text);

}  // namespace tovik::PhraseLoopCollapser
