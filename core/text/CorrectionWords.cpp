#include "core/text/CorrectionWords.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/text/PlainWords.h"

namespace tovik::CorrectionWords {

namespace {

using unicode::UnicodeString;

bool isLetterOrNumber(UChar32 c) { return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_N_MASK)) != 0; }

// How a scalar stands in a character, by its grapheme break property.
enum class Joins { starts, extends, control, prepended };

Joins joinsOf(UChar32 c) {
  // Below U+0500 the lookup is spared: the marks are U+0300…U+036F and U+0483…U+0489, the
  // controls C0, C1 and the soft hyphen, and nothing is prepended.
  if (c < 0x0500) {
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x0483 && c <= 0x0489)) return Joins::extends;
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD ? Joins::control : Joins::starts;
  }
  switch (static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK))) {
    case U_GCB_EXTEND:
    case U_GCB_ZWJ:
    case U_GCB_SPACING_MARK:
      return Joins::extends;
    case U_GCB_CONTROL:
    case U_GCB_CR:
    case U_GCB_LF:
      return Joins::control;
    case U_GCB_PREPEND:
      return Joins::prepended;
    default:
      return Joins::starts;
  }
}

// Where characters (grapheme clusters) start, followed by the text's length. Observations
// tokenise whole fields several times a second, so the common case walks scalars: a scalar
// starts a character unless it is a combining mark, a joiner or a spacing mark after anything
// but a control. For the word rule that gives the same words and separators as full cluster
// breaking, whose other joins (Hangul jamo, flags, emoji sequences) only ever join letters to
// letters or symbols to symbols; text with a prepended mark, which joins a symbol to a letter,
// takes the full road.
std::vector<std::int32_t> characterStarts(const UnicodeString& text) {
  std::vector<std::int32_t> starts;
  const std::int32_t length = text.length();
  starts.reserve(static_cast<std::size_t>(length) + 1);
  const char16_t* units = text.getBuffer();
  bool afterControl = true;  // as at the text's start, the next scalar starts a character
  for (std::int32_t next = 0; next < length;) {
    const std::int32_t i = next;
    UChar32 c;
    U16_NEXT(units, next, length, c);
    const Joins joins = joinsOf(c);
    if (joins == Joins::prepended) return unicode::graphemeBoundaries(text);
    if (joins != Joins::extends || afterControl) starts.push_back(i);
    afterControl = joins == Joins::control;
  }
  starts.push_back(length);
  return starts;
}

// A character keeps at most this many of the scalars that extend it (marks, joiners), as
// Unicode's stream-safe text format bounds a run of marks: no writing needs more, and
// composing sorts each run of marks by class at a cost that grows with the square of the run,
// which a field of nothing but marks would pay at every reading.
constexpr std::int32_t kMostExtending = 30;

// The text with every run of extending scalars cut to its first kMostExtending.
UnicodeString withExtendingBounded(UnicodeString text) {
  const std::int32_t length = text.length();
  const char16_t* units = text.getBuffer();
  std::optional<UnicodeString> bounded;  // made at the first scalar left out
  std::int32_t run = 0;
  for (std::int32_t next = 0; next < length;) {
    const std::int32_t i = next;
    UChar32 c;
    U16_NEXT(units, next, length, c);
    run = joinsOf(c) == Joins::extends ? run + 1 : 0;
    if (run <= kMostExtending) {
      if (bounded) bounded->append(c);
    } else if (!bounded) {
      bounded.emplace(text, 0, i);
    }
  }
  return bounded ? std::move(*bounded) : std::move(text);
}

// The key of each basic Cyrillic letter U+0400…U+045F (two bytes in UTF-8, as is its key):
// lower-cased, «ё» as «е».
using KeyBytes = std::array<char, 2>;
constexpr std::array<KeyBytes, 0x60> kCyrillicKeys = [] {
  std::array<KeyBytes, 0x60> keys{};
  for (char16_t c = 0x0400; c <= 0x045F; ++c) {
    char16_t k = c;
    if (k <= 0x040F) k += 0x50;
    else if (k <= 0x042F) k += 0x20;
    if (k == u'ё') k = u'е';
    keys[c - 0x0400] = {static_cast<char>(0xC0 | (k >> 6)), static_cast<char>(0x80 | (k & 0x3F))};
  }
  return keys;
}();

// Appends the key of a word of ASCII and basic Cyrillic letters without going through the
// general case mapping; false (and the keys left with some of the word appended) for any
// other word. `word` is well-formed UTF-8.
bool appendSimpleKey(std::string_view word, std::string& keys) {
  const std::size_t from = keys.size();
  keys.resize(from + word.size());
  char* key = keys.data() + from;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto byte = static_cast<unsigned char>(word[i]);
    if (byte < 0x80) {
      key[i] = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 0x20 : byte);
      continue;
    }
    if ((byte & 0xFE) != 0xD0 || i + 1 == word.size()) return false;
    const std::size_t letter = ((byte & 1u) << 6) | (static_cast<unsigned char>(word[i + 1]) & 0x3Fu);
    if (letter >= kCyrillicKeys.size()) return false;
    key[i] = kCyrillicKeys[letter][0];
    key[++i] = kCyrillicKeys[letter][1];
  }
  return true;
}

}  // namespace

void List::add(std::size_t start, std::size_t end) {
  const std::string_view word = std::string_view(texts_).substr(start, end - start);
  const std::size_t key = keys_.size();
  if (!appendSimpleKey(word, keys_)) {
    keys_.resize(key);
    unicode::folded(unicode::fromUtf8(word)).toUTF8String(keys_);
  }
  words_.push_back({start, end - start, key, keys_.size() - key});
}

std::vector<Token> List::tokens(std::size_t start, std::size_t end) const {
  std::vector<Token> out;
  out.reserve(end - start);
  for (std::size_t i = start; i < end; ++i) out.push_back({std::string(text(i)), std::string(key(i))});
  return out;
}

void spansOf(const UnicodeString& text, std::vector<WordSpan>& spans) {
  const std::vector<std::int32_t> bounds = characterStarts(text);
  WordRule rule(spans);
  for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
    const UChar32 c = text.char32At(bounds[k]);
    rule.character(bounds[k], c, isLetterOrNumber(c));
  }
  rule.finish(text.length());
}

std::vector<WordSpan> spansOf(const UnicodeString& text) {
  std::vector<WordSpan> spans;
  spansOf(text, spans);
  return spans;
}

void List::read(std::string_view text) {
  if (!readPlain(text)) readByIcu(text);
}

bool List::readPlain(std::string_view text) {
  if (!PlainWords::spans(text, spans_)) return false;
  texts_.assign(text);
  keys_.clear();
  keys_.reserve(text.size());
  words_.clear();
  words_.reserve(spans_.size());
  for (const WordSpan& span : spans_) add(static_cast<std::size_t>(span.start), static_cast<std::size_t>(span.end));
  return true;
}

void List::readByIcu(std::string_view text) {
  const UnicodeString composed = unicode::nfc(withExtendingBounded(unicode::fromUtf8(text)));
  spansOf(composed, spans_);
  texts_.clear();
  keys_.clear();
  words_.clear();
  words_.reserve(spans_.size());
  for (const WordSpan& span : spans_) {
    const std::size_t start = texts_.size();
    composed.tempSubString(span.start, span.end - span.start).toUTF8String(texts_);
    add(start, texts_.size());
  }
}

List byIcu(std::string_view text) {
  List list;
  list.readByIcu(text);
  return list;
}

std::optional<List> plain(std::string_view text) {
  List list;
  if (!list.readPlain(text)) return std::nullopt;
  return list;
}

List read(std::string_view text) {
  List list;
  list.read(text);
  return list;
}

}  // namespace tovik::CorrectionWords
