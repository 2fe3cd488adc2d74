/*
 * Declares the phrase lists as vectors of ICU strings, and an accessor that hands out a const
 * reference to them, so callers read shared lists and cannot alter them through it.
 */
#pragma once

#include <unicode/unistr.h>

#include <vector>

namespace tovik::speech::WhisperOutputFilter {

// The phrase lists, normalised, made once per process.
struct Phrases {
  std::vector<icu::UnicodeString> creditExact;
  std::vector<icu::UnicodeString> ordinaryExact;
  std::vector<icu::UnicodeString> creditPrefixes;
  std::vector<icu::UnicodeString> creditPrefixesMore;
  std::vector<icu::UnicodeString> outroPrefixes;
  std::vector<icu::UnicodeString> outroPhrasesMore;
  std::vector<icu::UnicodeString> ordinaryPrefixes;
  std::vector<icu::UnicodeString> ordinaryPrefixesMore;
  std::vector<icu::UnicodeString> gluedCredits;
  std::vector<icu::UnicodeString> trailingWords;
};

const Phrases& phrases();

}  // namespace tovik::speech::WhisperOutputFilter
