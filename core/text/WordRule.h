#pragma once

// The correction detector's word rule, shared by its two readers of text (through ICU, and
// straight over plain UTF-8; see CorrectionWords): a word is a run of letters and numbers,
// joined inside a word by "-", "'", "’", "_" or "." when a letter or number follows; a joiner
// that ends a word is a separator like any other. A word begins a sentence when it is the first
// or a ".", "!", "?" or "…" came since the word before.
//
// Fed one character at a time, in order: its offset (in whatever units the reader counts), its
// first scalar and whether that is a letter or number. It writes the words into a buffer of the
// caller's, which a reader of many texts keeps.

#include <unicode/umachine.h>

#include <cstdint>
#include <vector>

namespace tovik {

struct WordSpan {
  std::int32_t start;
  std::int32_t end;
  bool beginsSentence;
};

class WordRule {
 public:
  // Writes the words into `spans`, emptied first.
  explicit WordRule(std::vector<WordSpan>& spans) : spans_(spans) { spans_.clear(); }

  void character(std::int32_t start, UChar32 c, bool letterOrNumber) {
    if (joinerAt_ >= 0) {
      // A joiner inside a word joins only when a letter or number follows it.
      if (letterOrNumber) {
        joinerAt_ = -1;
        return;
      }
      endWord(joinerAt_);
      if (isSentenceEnd(joiner_)) sentenceEnded_ = true;
      joinerAt_ = -1;
    }
    if (letterOrNumber) {
      if (!inWord_) {
        spans_.push_back({start, 0, spans_.empty() || sentenceEnded_});
        sentenceEnded_ = false;
        inWord_ = true;
      }
      return;
    }
    if (inWord_) {
      if (isInnerJoiner(c)) {
        joinerAt_ = start;
        joiner_ = c;
        return;
      }
      endWord(start);
    }
    if (isSentenceEnd(c)) sentenceEnded_ = true;
  }

  // Ends the last word, once every character of a text of `length` units was given.
  void finish(std::int32_t length) {
    if (joinerAt_ >= 0) endWord(joinerAt_);
    if (inWord_) endWord(length);
  }

 private:
  static bool isInnerJoiner(UChar32 c) { return c == '-' || c == '\'' || c == 0x2019 || c == '_' || c == '.'; }
  static bool isSentenceEnd(UChar32 c) { return c == '.' || c == '!' || c == '?' || c == 0x2026; }

  void endWord(std::int32_t end) {
    spans_.back().end = end;
    inWord_ = false;
  }

  std::vector<WordSpan>& spans_;
  bool inWord_ = false;
  bool sentenceEnded_ = false;
  std::int32_t joinerAt_ = -1;  // a joiner inside a word, waiting for the character after it
  UChar32 joiner_ = 0;
};

}  // namespace tovik
