#include "core/text/CorrectionDetector.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/unicode/Unicode.h"

namespace tovik {

namespace {

using unicode::UnicodeString;

bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

bool isInnerJoiner(UChar32 c) { return c == u'-' || c == u'\'' || c == u'\u2019' || c == u'_' || c == u'.'; }

bool isSentenceEnd(UChar32 c) { return c == u'.' || c == u'!' || c == u'?' || c == u'\u2026'; }

// Where characters (grapheme clusters) start, followed by the text's length. Observations
// tokenise whole fields several times a second, so the common case walks scalars: a scalar
// starts a character unless it is a combining mark, a joiner or a spacing mark. For the word
// rule that gives the same words and separators as full cluster breaking, whose other joins
// (Hangul jamo, flags, emoji sequences) only ever join letters to letters or symbols to
// symbols; text with a prepended mark, which joins a symbol to a letter, takes the full road.
std::vector<std::int32_t> characterStarts(const UnicodeString& text) {
  std::vector<std::int32_t> starts;
  const std::int32_t length = text.length();
  starts.reserve(static_cast<std::size_t>(length) + 1);
  const char16_t* units = text.getBuffer();
  for (std::int32_t next = 0; next < length;) {
    const std::int32_t i = next;
    UChar32 c;
    U16_NEXT(units, next, length, c);
    bool continues = false;
    if (c >= 0x0300 && c <= 0x036F) {
      continues = true;
    } else if (c >= 0x0483 && c <= 0x0489) {
      continues = true;
    } else if (c >= 0x0500) {
      const auto kind = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
      if (kind == U_GCB_PREPEND) return unicode::graphemeBoundaries(text);
      continues = kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
    }
    if (!continues || starts.empty()) starts.push_back(i);
  }
  starts.push_back(length);
  return starts;
}

// The key of a word of ASCII and basic Cyrillic letters without going through the general
// case mapping; absent for any other word.
std::optional<std::string> simpleKey(const UnicodeString& text, std::int32_t start, std::int32_t end) {
  std::string key;
  key.reserve(static_cast<std::size_t>(end - start) * 2);
  for (std::int32_t i = start; i < end; ++i) {
    char16_t c = text.charAt(i);
    if (c < 0x80) {
      key += static_cast<char>(c >= u'A' && c <= u'Z' ? c + 0x20 : c);
      continue;
    }
    if (c < 0x0400 || c > 0x045F) return std::nullopt;
    if (c <= 0x040F) c += 0x50;
    else if (c <= 0x042F) c += 0x20;
    if (c == u'ё') c = u'е';
    key += static_cast<char>(0xC0 | (c >> 6));
    key += static_cast<char>(0x80 | (c & 0x3F));
  }
  return key;
}

struct WordSpan {
  std::int32_t start;
  std::int32_t end;
  bool beginsSentence;
};

// The one word rule shared by tokenising and sentence starts. A character is a grapheme
// cluster judged by its first scalar; a joiner that ends a word (no letter or number after
// it) is a separator like any other.
std::vector<WordSpan> wordSpans(const UnicodeString& text) {
  const std::vector<std::int32_t> bounds = characterStarts(text);
  const std::size_t count = bounds.size() - 1;
  std::vector<WordSpan> spans;
  std::int32_t wordStart = -1;
  bool sentenceEnded = false;
  for (std::size_t k = 0; k < count; ++k) {
    const UChar32 c = text.char32At(bounds[k]);
    if (isLetterOrNumber(c)) {
      if (wordStart < 0) {
        wordStart = bounds[k];
        spans.push_back({wordStart, 0, spans.empty() || sentenceEnded});
        sentenceEnded = false;
      }
      continue;
    }
    if (wordStart >= 0) {
      if (isInnerJoiner(c) && k + 1 < count && isLetterOrNumber(text.char32At(bounds[k + 1]))) continue;
      spans.back().end = bounds[k];
      wordStart = -1;
    }
    if (isSentenceEnd(c)) sentenceEnded = true;
  }
  if (wordStart >= 0) spans.back().end = text.length();
  return spans;
}

std::vector<CorrectionDetector::Token> tokensOf(const UnicodeString& composed) {
  std::vector<CorrectionDetector::Token> tokens;
  const std::vector<WordSpan> spans = wordSpans(composed);
  tokens.reserve(spans.size());
  for (const WordSpan& span : spans) {
    const UnicodeString word = composed.tempSubString(span.start, span.end - span.start);
    std::optional<std::string> key = simpleKey(composed, span.start, span.end);
    tokens.push_back({unicode::toUtf8(word), key ? std::move(*key) : unicode::toUtf8(unicode::folded(word))});
  }
  return tokens;
}

using Keys = std::vector<const std::string*>;

// Word-level edit distance with an early exit: cap + 1 once it must exceed cap.
std::size_t wordDistance(const Keys& a, const Keys& b, std::size_t cap) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if ((n > m ? n - m : m - n) > cap) return cap + 1;
  if (n == 0 || m == 0) return std::max(n, m);
  std::vector<std::size_t> previous(m + 1);
  std::vector<std::size_t> current(m + 1);
  for (std::size_t j = 0; j <= m; ++j) previous[j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = i;
    std::size_t rowMin = current[0];
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t substitute = previous[j - 1] + (*a[i - 1] == *b[j - 1] ? 0 : 1);
      current[j] = std::min({substitute, previous[j] + 1, current[j - 1] + 1});
      rowMin = std::min(rowMin, current[j]);
    }
    if (rowMin > cap) return cap + 1;
    std::swap(previous, current);
  }
  return previous[m];
}

}  // namespace

bool CorrectionCandidate::operator==(const CorrectionCandidate& other) const {
  return unicode::canonicallyEqual(oldText, other.oldText) && unicode::canonicallyEqual(newText, other.newText);
}

std::optional<CorrectionDetector> CorrectionDetector::make(const std::string& insertedText) {
  const UnicodeString composed = unicode::nfc(unicode::fromUtf8(insertedText));
  std::vector<Token> words = tokensOf(composed);
  if (words.empty()) return std::nullopt;
  std::set<std::size_t> starts;
  const std::vector<WordSpan> spans = wordSpans(composed);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].beginsSentence) starts.insert(i);
  }
  return CorrectionDetector(std::move(words), std::move(starts));
}

std::vector<CorrectionDetector::Token> CorrectionDetector::tokenize(const std::string& text) {
  return tokensOf(unicode::nfc(unicode::fromUtf8(text)));
}

std::set<std::size_t> CorrectionDetector::sentenceStartsIn(const std::string& text) {
  std::set<std::size_t> starts{0};
  const std::vector<WordSpan> spans = wordSpans(unicode::fromUtf8(text));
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
  const std::vector<Token> field = tokenize(fieldText);
  const std::size_t n = inserted_.size();
  const std::size_t m = field.size();
  if (m < n) return false;
  for (std::size_t s = m - n + 1; s-- > 0;) {
    bool same = true;
    for (std::size_t i = 0; i < n && same; ++i) same = field[s + i].key == inserted_[i].key;
    if (!same) continue;
    Anchor anchor{s, std::nullopt, std::nullopt};
    if (s > 0) anchor.left = field[s - 1].key;
    if (s + n < m) anchor.right = field[s + n].key;
    anchor_ = std::move(anchor);
    return true;
  }
  return false;
}

CorrectionObservation CorrectionDetector::observe(const std::string& fieldText) {
  if (!anchor_) return CorrectionObservation::vanished();
  const std::vector<Token> field = tokenize(fieldText);
  const std::optional<Range> range = locate(field);
  if (!range) return CorrectionObservation::vanished();
  anchor_->index = range->start;
  return classify({field.begin() + static_cast<std::ptrdiff_t>(range->start),
                   field.begin() + static_cast<std::ptrdiff_t>(range->end)});
}

std::optional<CorrectionDetector::Range> CorrectionDetector::locate(const std::vector<Token>& field) const {
  const std::size_t n = inserted_.size();
  const std::size_t m = field.size();
  if (m == 0) return std::nullopt;
  const std::size_t allowed = allowedCost(n);

  Keys a;
  a.reserve(n);
  for (const Token& t : inserted_) a.push_back(&t.key);
  Keys b;
  b.reserve(m);
  for (const Token& t : field) b.push_back(&t.key);

  // Approximate match: the match may begin anywhere, so row 0 is all zeros.
  std::vector<std::size_t> previous(m + 1, 0);
  std::vector<std::size_t> current(m + 1);
  for (std::size_t i = 1; i <= n; ++i) {
    current[0] = i;
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t substitute = previous[j - 1] + (*a[i - 1] == *b[j - 1] ? 0 : 1);
      current[j] = std::min({substitute, previous[j] + 1, current[j - 1] + 1});
    }
    std::swap(previous, current);
  }

  struct Hit {
    Range range;
    std::size_t cost;
  };
  std::optional<Hit> best;
  auto distance = [](std::size_t x, std::size_t y) { return x > y ? x - y : y - x; };
  auto better = [&](const Hit& h, const Hit& than) {
    if (h.cost != than.cost) return h.cost < than.cost;
    const std::size_t hLength = distance(h.range.end - h.range.start, n);
    const std::size_t thanLength = distance(than.range.end - than.range.start, n);
    if (hLength != thanLength) return hLength < thanLength;
    return distance(h.range.start, anchor_->index) < distance(than.range.start, anchor_->index);
  };
  auto keyAt = [&](std::size_t index) -> std::optional<std::string> {
    if (index >= m) return std::nullopt;
    return field[index].key;
  };

  const std::size_t shortest = std::max<std::size_t>(1, n > allowed ? n - allowed : 1);
  for (std::size_t j = 1; j <= m; ++j) {
    if (previous[j] > allowed) continue;
    for (std::size_t length = shortest; length <= n + allowed && length <= j; ++length) {
      const std::size_t s = j - length;
      const Keys window(b.begin() + static_cast<std::ptrdiff_t>(s), b.begin() + static_cast<std::ptrdiff_t>(j));
      const std::size_t cost = wordDistance(a, window, allowed);
      if (cost > allowed) continue;
      if (n <= 3) {
        const std::optional<std::string> left = s == 0 ? std::nullopt : keyAt(s - 1);
        if (left != anchor_->left && keyAt(j) != anchor_->right) continue;
      }
      const Hit hit{{s, j}, cost};
      if (!best || better(hit, *best)) best = hit;
    }
  }
  if (!best) return std::nullopt;
  return best->range;
}

CorrectionObservation CorrectionDetector::classify(const std::vector<Token>& located) const {
  const std::size_t oldCount = inserted_.size();
  const std::size_t newCount = located.size();
  std::size_t p = 0;
  while (p < oldCount && p < newCount && inserted_[p].text == located[p].text) ++p;
  std::size_t q = 0;
  while (q < oldCount - p && q < newCount - p && inserted_[oldCount - 1 - q].text == located[newCount - 1 - q].text) {
    ++q;
  }
  const std::vector<Token> oldRun(inserted_.begin() + static_cast<std::ptrdiff_t>(p),
                                  inserted_.end() - static_cast<std::ptrdiff_t>(q));
  const std::vector<Token> newRun(located.begin() + static_cast<std::ptrdiff_t>(p),
                                  located.end() - static_cast<std::ptrdiff_t>(q));
  if (oldRun.empty()) return newRun.empty() ? CorrectionObservation::unchanged() : CorrectionObservation::noCandidate();
  if (oldRun.size() > 3 || newRun.empty() || newRun.size() > 3) return CorrectionObservation::noCandidate();
  for (const Token& added : newRun) {
    for (const Token& replaced : oldRun) {
      if (added.text == replaced.text) return CorrectionObservation::noCandidate();
    }
  }
  auto join = [](const std::vector<Token>& run) {
    std::string out;
    for (const Token& t : run) {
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
