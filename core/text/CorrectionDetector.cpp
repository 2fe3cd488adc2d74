#include "core/text/CorrectionDetector.h"

#include <algorithm>
#include <cmath>

#include "core/text/CorrectionWords.h"
#include "core/text/WordAlignment.h"
#include "core/unicode/Unicode.h"

namespace tovik {

namespace {

// A word with «ё» written as «е» (and «Ё» as «Е»), as its key has it; letter case stays, since
// a fix may change only that.
std::string yoAsYe(std::string_view word) {
  std::string out(word);
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] == '\xD1' && out[i + 1] == '\x91') {
      out[i] = '\xD0';
      out[i + 1] = '\xB5';
    } else if (out[i] == '\xD0' && out[i + 1] == '\x81') {
      out[i + 1] = '\x95';
    }
  }
  return out;
}

// The inserted and the located words (CorrectionDetector::WordView) are compared as their
// keys are made, except for case.
template <typename Word>
bool sameWord(const Word& a, const Word& b) {
  return a.text == b.text || (a.key == b.key && yoAsYe(a.text) == yoAsYe(b.text));
}

// What changed between two readings, as one run: the words [start, lastEnd) of the last one
// became the words [start, end) of this one; those before (the longest common head) and after
// (the longest common tail of the rest) are the same. Where the run borders words of its own
// keys it can stand as well up to `earliest` (a word pasted before an equal word is as well the
// earlier of the two): every start from there to `start` reads the same.
using Change = WordAlignment::Run;

Change changeBetween(const std::vector<std::uint64_t>& last, const std::vector<std::uint64_t>& now) {
  const std::size_t shorter = std::min(last.size(), now.size());
  std::size_t before = 0;
  while (before < shorter && last[before] == now[before]) ++before;
  std::size_t after = 0;
  while (after < shorter - before && last[last.size() - 1 - after] == now[now.size() - 1 - after]) ++after;
  // The common tail may reach back into the head: so far back may the run stand.
  std::size_t tail = after;
  while (tail < shorter && last[last.size() - 1 - tail] == now[now.size() - 1 - tail]) ++tail;
  return {before, last.size() - after, before, now.size() - after, std::min(before, shorter - tail)};
}

std::ptrdiff_t shifted(std::size_t at, const Change& c) {
  return static_cast<std::ptrdiff_t>(at) + static_cast<std::ptrdiff_t>(c.end) - static_cast<std::ptrdiff_t>(c.lastEnd);
}

// Whether a change starts at an empty place (the dictated words deleted): what it puts there is
// put where the words were, so the place does not move past it.
bool startsAtEmpty(const WordWindowSearch::Range& place, const Change& c) {
  return place.start == place.end && c.start == place.start;
}

// Where the words found at [start, end) of the last reading begin in this one: moved by a
// change wholly before them (an insertion right at their start is before them, unless they are
// gone), kept by one after them or starting inside them, moved but not before the change's
// start by one that starts before them and ends inside them; unknown when the change covers them.
std::optional<std::size_t> movedStart(const WordWindowSearch::Range& place, const Change& c) {
  if (c.lastEnd <= place.start && !startsAtEmpty(place, c)) return static_cast<std::size_t>(shifted(place.start, c));
  if (c.start >= place.start) return place.start;
  if (c.lastEnd <= place.end) {
    return static_cast<std::size_t>(std::max(shifted(place.start, c), static_cast<std::ptrdiff_t>(c.start)));
  }
  return std::nullopt;
}

// The place moved by a change; its end moves with the words before it (an insertion right at
// the end is after it) and reaches over a change that starts inside and ends beyond it.
std::optional<WordWindowSearch::Range> movedPlace(const std::optional<WordWindowSearch::Range>& place,
                                                  const Change& c) {
  if (!place) return std::nullopt;
  const std::optional<std::size_t> start = movedStart(*place, c);
  if (!start) return std::nullopt;
  std::size_t end = place->end;
  if (c.start < place->end) end = c.lastEnd <= place->end ? static_cast<std::size_t>(shifted(place->end, c)) : c.end;
  return WordWindowSearch::Range{*start, std::max(*start, end)};
}

// The place the chain of readings gives, kept between the words that stand as they stood beside
// the dictation at the baseline: however the readings between went, an old word that stands
// where it stood is never in the place, nor on its other side. Unknown when the chain lost it.
std::optional<WordWindowSearch::Range> keptBetween(const std::optional<WordWindowSearch::Range>& place,
                                                   const CorrectionBaseline::Comparison& baseline) {
  if (!place) return std::nullopt;
  const std::size_t start = std::clamp(place->start, baseline.from, baseline.to);
  return WordWindowSearch::Range{start, std::clamp(place->end, start, baseline.to)};
}

}  // namespace

bool CorrectionCandidate::operator==(const CorrectionCandidate& other) const {
  return unicode::canonicallyEqual(oldText, other.oldText) && unicode::canonicallyEqual(newText, other.newText);
}

std::optional<CorrectionDetector> CorrectionDetector::make(const std::string& insertedText) {
  std::vector<Token> words = tokenize(insertedText);
  if (words.empty()) return std::nullopt;
  std::set<std::size_t> starts;
  const std::vector<WordSpan> spans = CorrectionWords::spansOf(unicode::nfc(unicode::fromUtf8(insertedText)));
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].beginsSentence) starts.insert(i);
  }
  return CorrectionDetector(std::move(words), std::move(starts));
}

std::vector<CorrectionDetector::Token> CorrectionDetector::tokenize(const std::string& text) {
  return CorrectionWords::read(text).tokens();
}

std::set<std::size_t> CorrectionDetector::sentenceStartsIn(const std::string& text) {
  std::set<std::size_t> starts{0};
  const std::vector<WordSpan> spans = CorrectionWords::spansOf(unicode::fromUtf8(text));
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].beginsSentence) starts.insert(i);
  }
  return starts;
}

std::size_t CorrectionDetector::allowedCost(std::size_t wordCount) {
  const double scaled = std::ceil(static_cast<double>(wordCount) * 0.4);
  return std::min<std::size_t>(3, static_cast<std::size_t>(scaled));
}

bool CorrectionDetector::captureBaseline(const std::string& fieldText) {
  reading_.read(fieldText);
  const CorrectionWords::List& field = reading_.words();
  const std::size_t n = inserted_.size();
  const std::size_t m = field.size();
  if (m < n) return false;
  for (std::size_t s = m - n + 1; s-- > 0;) {
    bool same = true;
    for (std::size_t i = 0; i < n && same; ++i) same = field.key(s + i) == inserted_[i].key;
    if (!same) continue;
    Anchor anchor{s, std::nullopt, std::nullopt};
    if (s > 0) anchor.left = std::string(field.key(s - 1));
    if (s + n < m) anchor.right = std::string(field.key(s + n));
    anchor_ = std::move(anchor);
    lastWords_ = reading_.hashes();
    place_ = {s, s + n};
    baseline_ = std::make_shared<const CorrectionBaseline>(lastWords_, s, s + n);
    context_ = baseline_->context();
    return true;
  }
  return false;
}

CorrectionObservation CorrectionDetector::observe(const std::string& fieldText) {
  if (!anchor_) return CorrectionObservation::vanished();
  reading_.read(fieldText);
  const std::size_t size = reading_.words().size();
  const Change change = changeBetween(lastWords_, reading_.hashes());
  // The words that stand as they stood at the baseline, whatever else changed since, and where
  // that leaves the dictation's place; where two alignments are as good, the one that keeps the
  // words the chain of readings followed.
  std::vector<char> followed = WordAlignment::carried(context_, std::span(&change, 1), size);
  const CorrectionBaseline::Comparison sinceBaseline = baseline_->compare(reading_.hashes(), followed, alignment_);
  const std::optional<WordWindowSearch::Range> moved = keptBetween(movedPlace(place_, change), sinceBaseline);
  const std::optional<WordWindowSearch::Range> range =
      locate(reading_.keys(), moved ? std::optional<std::size_t>(moved->start) : std::nullopt);
  // Not found: the next reading is compared with the last one that found them.
  if (!range) return CorrectionObservation::vanished();
  const bool editedAnOldWord =
      std::any_of(context_.begin() + static_cast<std::ptrdiff_t>(change.start),
                  context_.begin() + static_cast<std::ptrdiff_t>(change.lastEnd), [](char mark) { return mark != 0; });
  lastWords_ = reading_.hashes();
  context_ = std::move(followed);
  for (std::size_t i = 0; i < size; ++i) context_[i] = static_cast<char>(context_[i] | sinceBaseline.untouched[i]);
  return judge(*range, moved, editedAnOldWord ? std::optional<Change>(change) : std::nullopt);
}

CorrectionObservation CorrectionDetector::judge(const WordWindowSearch::Range& range,
                                                const std::optional<WordWindowSearch::Range>& moved,
                                                const std::optional<WordAlignment::Run>& oldWordsEdited) {
  const CorrectionWords::List& field = reading_.words();
  std::vector<WordView> located;
  located.reserve(range.end - range.start);
  for (std::size_t i = range.start; i < range.end; ++i) located.push_back({field.text(i), field.key(i)});
  const std::vector<WordView> inserted = insertedViews();
  const Runs runs = runsOf(inserted, located);
  const std::size_t changedStart = range.start + runs.p;
  const std::size_t changedEnd = range.end - runs.q;
  // Words the field held beside the dictation from the start, untouched, in place of the
  // dictated ones: the dictation was deleted, not fixed, and it is not there. Its place is
  // where the change moved it, not on those words.
  const bool untouched = std::any_of(context_.begin() + static_cast<std::ptrdiff_t>(changedStart),
                                     context_.begin() + static_cast<std::ptrdiff_t>(changedEnd),
                                     [](char mark) { return mark != 0; });
  // Words found beside the place, not at it: a word the user typed next to the dictation, and
  // then the dictated word deleted, is a fix only when it is one, and the place stays where the
  // dictation stood, for what is put there next; an old word beside it that this reading edited
  // (a letter deleted too many) is no fix.
  const bool beside =
      moved && changedStart < changedEnd && (changedEnd <= moved->start || changedStart >= moved->end);
  const bool editedHere =
      oldWordsEdited && changedStart >= oldWordsEdited->start && changedEnd <= oldWordsEdited->end;
  if (untouched || (beside && editedHere)) {
    place_ = moved;
    if (moved) anchor_->index = moved->start;
    return CorrectionObservation::noCandidate();
  }
  CorrectionObservation observation = classify(inserted, located, runs);
  place_ = observation.kind != CorrectionObservation::Kind::candidate && beside ? *moved : range;
  anchor_->index = place_->start;
  return observation;
}

std::optional<WordWindowSearch::Range> CorrectionDetector::locate(const WordWindowSearch::Keys& keys,
                                                                  std::optional<std::size_t> place) const {
  WordWindowSearch::Keys sought;
  sought.reserve(inserted_.size());
  for (const Token& t : inserted_) sought.push_back(t.key);
  const WordWindowSearch::Context context{place.value_or(anchor_->index), anchor_->left, anchor_->right,
                                         place.has_value()};
  return WordWindowSearch::find(sought, keys, allowedCost(inserted_.size()), context);
}

std::vector<CorrectionDetector::WordView> CorrectionDetector::insertedViews() const {
  std::vector<WordView> views;
  views.reserve(inserted_.size());
  for (const Token& t : inserted_) views.push_back({t.text, t.key});
  return views;
}

CorrectionDetector::Runs CorrectionDetector::runsOf(std::span<const WordView> inserted,
                                                   std::span<const WordView> located) {
  Runs runs;
  while (runs.p < inserted.size() && runs.p < located.size() && sameWord(inserted[runs.p], located[runs.p])) ++runs.p;
  while (runs.q < inserted.size() - runs.p && runs.q < located.size() - runs.p &&
         sameWord(inserted[inserted.size() - 1 - runs.q], located[located.size() - 1 - runs.q])) {
    ++runs.q;
  }
  return runs;
}

CorrectionObservation CorrectionDetector::classify(std::span<const WordView> inserted,
                                                   std::span<const WordView> located, Runs runs) const {
  const auto [p, q] = runs;
  const std::span<const WordView> oldRun = inserted.subspan(p, inserted.size() - p - q);
  const std::span<const WordView> newRun = located.subspan(p, located.size() - p - q);
  if (oldRun.empty()) {
    if (!newRun.empty()) return CorrectionObservation::noCandidate();  // words only added
    // Equal but for «ё» written as «е» or back: a change, but no fix.
    const bool asInserted = std::equal(inserted.begin(), inserted.end(), located.begin(), located.end(),
                                       [](const WordView& a, const WordView& b) { return a.text == b.text; });
    return asInserted ? CorrectionObservation::unchanged() : CorrectionObservation::noCandidate();
  }
  if (oldRun.size() > 3 || newRun.empty() || newRun.size() > 3) return CorrectionObservation::noCandidate();
  for (const WordView& added : newRun) {
    for (const WordView& replaced : oldRun) {
      if (sameWord(added, replaced)) return CorrectionObservation::noCandidate();
    }
  }
  auto join = [](std::span<const WordView> run) {
    std::string out;
    for (const WordView& t : run) {
      if (!out.empty()) out += ' ';
      out += t.text;
    }
    return out;
  };
  std::string oldText = join(oldRun);
  std::string newText = join(newRun);
  if (!isVocabularyFix(oldText, newText)) return CorrectionObservation::noCandidate();
  return CorrectionObservation::found({std::move(oldText), std::move(newText), sentenceStarts_.contains(p)});
}

}  // namespace tovik

std::size_t std::hash<tovik::CorrectionCandidate>::operator()(const tovik::CorrectionCandidate& c) const noexcept {
  using tovik::unicode::fromUtf8;
  using tovik::unicode::nfc;
  using tovik::unicode::toUtf8;
  const std::size_t h = std::hash<std::string>{}(toUtf8(nfc(fromUtf8(c.oldText))));
  return h ^ (std::hash<std::string>{}(toUtf8(nfc(fromUtf8(c.newText)))) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
}
