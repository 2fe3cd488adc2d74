#pragma once

// Finds a user's hand fix of dictated words. Given the inserted text and, again and again,
// the current text of the field it went into, the detector locates the inserted words (even
// after they moved or were edited), compares them with what is there now and reports a fix
// of one to three words that looks like the spelling of a term («гитхаб» → «GitHub»).
//
// The dictation's place is where its words began at the last reading that found them, moved
// by the one run of words that changed since, and kept between the words that stand as they
// stood beside it at the baseline (see CorrectionBaseline); the words are looked for there first
// (see WordWindowSearch). Words put where the dictated words were deleted are at the place; a
// change that covers the whole place leaves it unknown. Words the field held beside the
// dictation at the baseline, untouched since or back as they stood then, however many other
// places were edited, never stand for a fix of it; nor do words beside a gap already seen.
//
// A plain value, used by one thread at a time: the watcher lends its detector to the text
// worker for each reading and waits for it. A copy reads on as the original would, without the
// last reading's buffers. Field text is compared canonically (NFC): accessibility text may
// arrive decomposed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/text/CorrectionBaseline.h"
#include "core/text/CorrectionWords.h"
#include "core/text/FieldReading.h"
#include "core/text/WordAlignment.h"
#include "core/text/WordWindowSearch.h"

namespace tovik {

struct CorrectionCandidate {
  std::string oldText;  // the replaced inserted words, joined with one space
  std::string newText;  // the words put in their place, joined with one space
  bool atSentenceStart = false;  // the first replaced word began a sentence of the inserted text

  CorrectionCandidate(std::string oldText, std::string newText, bool atSentenceStart)
      : oldText(std::move(oldText)), newText(std::move(newText)), atSentenceStart(atSentenceStart) {}

  // Canonical equality of the two texts; atSentenceStart takes no part.
  bool operator==(const CorrectionCandidate& other) const;
};

struct CorrectionObservation {
  enum class Kind { candidate, unchanged, noCandidate, vanished };
  Kind kind = Kind::vanished;
  std::optional<CorrectionCandidate> candidate;  // present exactly for `candidate`

  static CorrectionObservation found(CorrectionCandidate c) { return {Kind::candidate, std::move(c)}; }
  static CorrectionObservation unchanged() { return {Kind::unchanged, std::nullopt}; }
  static CorrectionObservation noCandidate() { return {Kind::noCandidate, std::nullopt}; }
  static CorrectionObservation vanished() { return {Kind::vanished, std::nullopt}; }
  bool operator==(const CorrectionObservation&) const = default;
};

class CorrectionDetector {
 public:
  using Token = CorrectionWords::Token;
  struct Anchor {
    std::size_t index = 0;            // field word where the inserted words begin
    std::optional<std::string> left;  // key of the field word before them, at the baseline
    std::optional<std::string> right;  // key of the field word after them, at the baseline
    bool operator==(const Anchor&) const = default;
  };
  using KnownWord = std::function<bool(const std::string&)>;

  // Absent when the inserted text has no words.
  static std::optional<CorrectionDetector> make(const std::string& insertedText);

  const std::vector<Token>& inserted() const { return inserted_; }
  const std::set<std::size_t>& sentenceStarts() const { return sentenceStarts_; }
  const std::optional<Anchor>& anchor() const { return anchor_; }
  bool hasBaseline() const { return anchor_.has_value(); }

  // Anchors at the last exact occurrence (by key) of the inserted words; false, and the
  // anchor kept, when there is none.
  bool captureBaseline(const std::string& fieldText);
  // Locates the inserted words near the anchor, moves the anchor there and classifies the
  // change. `vanished` before a baseline or when they cannot be found.
  CorrectionObservation observe(const std::string& fieldText);

  // The words of a text: letters and numbers, joined inside a word by "-", "'", "’", "_" or
  // "." when a letter or number follows.
  static std::vector<Token> tokenize(const std::string& text);
  // Indexes of the words that begin a sentence (after ".", "!", "?" or "…"); always has 0.
  static std::set<std::size_t> sentenceStartsIn(const std::string& text);
  // How many word edits a located occurrence of n inserted words may differ by.
  static std::size_t allowedCost(std::size_t wordCount);

  // The change looks like a fix of a term's spelling, across scripts by transliteration.
  static bool isVocabularyFix(const std::string& oldText, const std::string& newText);
  // False for what looks like an ordinary spelling or inflection fix of dictionary words.
  static bool passesSpellingGate(const std::string& oldText, const std::string& newText, bool atSentenceStart,
                                 const KnownWord& isKnownWord);
  static bool isVocabularyFix(const std::string& oldText, const std::string& newText, const KnownWord& isKnownWord);
  // Exactly the changes for which the spelling gate asks the known-word test.
  static bool needsSpellingGate(const std::string& oldText, const std::string& newText);

 private:
  CorrectionDetector(std::vector<Token> inserted, std::set<std::size_t> sentenceStarts)
      : inserted_(std::move(inserted)), sentenceStarts_(std::move(sentenceStarts)) {}

  // The words that differ between the inserted words and a located window: the inserted
  // words [p, inserted - q) against the window's [p, window - q).
  struct Runs {
    std::size_t p = 0;
    std::size_t q = 0;
  };
  // A token seen in place: in the inserted words or in the reading's buffers.
  struct WordView {
    std::string_view text;
    std::string_view key;
  };
  // `keys`: of the field's words; `place`: where the words begin in this reading, when known.
  std::optional<WordWindowSearch::Range> locate(const WordWindowSearch::Keys& keys,
                                                std::optional<std::size_t> place) const;
  std::vector<WordView> insertedViews() const;
  static Runs runsOf(std::span<const WordView> inserted, std::span<const WordView> located);
  // The observation of the window `range` the search found, the dictation's place `moved` by
  // this reading, and the change when it edited words untouched at the last reading; moves the
  // place and the anchor.
  CorrectionObservation judge(const WordWindowSearch::Range& range,
                              const std::optional<WordWindowSearch::Range>& moved,
                              const std::optional<WordAlignment::Run>& oldWordsEdited);
  // `runs`: runsOf the same words.
  CorrectionObservation classify(std::span<const WordView> inserted, std::span<const WordView> located,
                                 Runs runs) const;

  std::vector<Token> inserted_;
  std::set<std::size_t> sentenceStarts_;
  std::optional<Anchor> anchor_;
  // The last reading that found the inserted words (the baseline's at first): a hash of each
  // word's key, and the dictation's place in it (unknown once a change covered it).
  std::vector<std::uint64_t> lastWords_;
  std::optional<WordWindowSearch::Range> place_;
  // Per word of that reading: it stood in the field outside the dictation at the baseline and
  // has not changed since, or stands again as it stood then.
  std::vector<char> context_;
  // The buffers of the last reading, which the next one reuses; never copied.
  FieldReading reading_;
  // The field at the baseline, which each reading is compared with as well; shared by the copies,
  // since it never changes.
  std::shared_ptr<const CorrectionBaseline> baseline_;
  // Scratch of that comparison; never copied.
  WordAlignment alignment_;
};

}  // namespace tovik

template <>
struct std::hash<tovik::CorrectionCandidate> {
  std::size_t operator()(const tovik::CorrectionCandidate& c) const noexcept;
};
