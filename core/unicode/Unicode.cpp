/*
 * Splits, classifies, maps and compares ICU UTF-16 text by user-perceived character. Splitting
 * rests on graphemeBoundaries, with shortcuts for pure ASCII and a per-thread ICU break iterator
 * for the rest. Word functions build on wordSpans, which scans scalar by scalar and falls back to
 * grapheme boundaries when a space may be joined to a neighbour. Property tests read the first
 * scalar, case tests compare a string with its mapped forms, and equality goes through NFC. The
 * UTF-8 overloads at the end convert and call the same functions.
 */
#include "core/unicode/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tovik::unicode {

namespace {

// Character break iterators are costly to create and not thread-safe: one per thread.
icu::BreakIterator& characterIterator() {
  // The lambda runs once per thread, at first use. The iterator keeps whatever text the previous
  // caller set, so each user must call setText before moving it.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !made) {
      std::fprintf(stderr, "ICU character break iterator unavailable: %s\n", u_errorName(status));
      std::abort();
    }
    return made;
  }();
  return *iterator;
}

// ICU owns this instance, so it is held as a plain pointer and not deleted. It is immutable, so
// one serves all threads, unlike the break iterator.
const icu::Normalizer2& nfcNormalizer() {
  static const icu::Normalizer2* normalizer = [] {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* made = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status) || !made) {
      std::fprintf(stderr, "ICU NFC data unavailable: %s\n", u_errorName(status));
      std::abort();
    }
    return made;
  }();
  return *normalizer;
}

// The mask has one bit per general category, so a group such as the letters is tested in a single
// step. The check for c >= 0 turns the -1 of an empty string into false.
bool hasCategory(const UnicodeString& character, std::uint32_t mask) {
  const UChar32 c = firstScalar(character);
  return c >= 0 && (U_GET_GC_MASK(c) & mask) != 0;
}

// Declared early because isWhiteSpace uses it before its definition in the second unnamed
// namespace, which is the same namespace.
bool isWhiteSpaceScalar(UChar32 c);

// Surrogates are far above 0x80, so testing single units is enough. An empty text counts as ASCII,
// so callers handle length 0 on that path.
bool allAscii(const UnicodeString& text) {
  const char16_t* units = text.getBuffer();
  for (std::int32_t i = 0, n = text.length(); i < n; ++i) {
    if (units[i] >= 0x80) return false;
  }
  return true;
}

}  // namespace

UnicodeString fromUtf8(std::string_view text) {
  return UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string toUtf8(const UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::vector<std::int32_t> graphemeBoundaries(const UnicodeString& text) {
  std::vector<std::int32_t> bounds;
  const std::int32_t length = text.length();
  bounds.reserve(static_cast<std::size_t>(length) + 1);
  if (allAscii(text)) {
    // ASCII breaks between every pair except CR LF; no iterator needed.
    for (std::int32_t i = 0; i < length; ++i) {
      // For "a\r\nb" the offset 2 is skipped, giving 0, 1, 3, 4: three characters, with CR LF as
      // one.
      if (i > 0 && text.charAt(i) == u'\n' && text.charAt(i - 1) == u'\r') continue;
      bounds.push_back(i);
    }
    bounds.push_back(length);
    return bounds;
  }
  icu::BreakIterator& it = characterIterator();
  it.setText(text);
  for (std::int32_t b = it.first(); b != icu::BreakIterator::DONE; b = it.next()) bounds.push_back(b);
  // Callers take neighbouring bounds as start and end, so the last entry has to be the text's
  // length.
  if (bounds.empty() || bounds.back() != length) bounds.push_back(length);
  return bounds;
}

std::vector<UnicodeString> graphemes(const UnicodeString& text) {
  const std::vector<std::int32_t> bounds = graphemeBoundaries(text);
  std::vector<UnicodeString> out;
  out.reserve(bounds.size());
  // Writing i + 1 < size avoids the unsigned wrap of size - 1. The bounds {0} of an empty text
  // give no pieces.
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    out.emplace_back(text, bounds[i], bounds[i + 1] - bounds[i]);
  }
  return out;
}

std::int32_t graphemeCount(const UnicodeString& text) {
  // There is one more boundary than there are characters, and the list is never empty, so the
  // result cannot be negative.
  return static_cast<std::int32_t>(graphemeBoundaries(text).size()) - 1;
}

std::int32_t lastGraphemeStart(const UnicodeString& text) {
  const std::int32_t length = text.length();
  if (length == 0) return 0;
  if (allAscii(text)) {
    if (length >= 2 && text.charAt(length - 1) == u'\n' && text.charAt(length - 2) == u'\r') return length - 2;
    return length - 1;
  }
  icu::BreakIterator& it = characterIterator();
  it.setText(text);
  // Finds the last boundary strictly before the end, without walking the text from its start.
  const std::int32_t start = it.preceding(length);
  return start == icu::BreakIterator::DONE ? 0 : start;
}

UnicodeString firstGrapheme(const UnicodeString& text) {
  if (text.isEmpty()) return {};
  if (allAscii(text)) {
    const std::int32_t n = (text.length() >= 2 && text.charAt(0) == u'\r' && text.charAt(1) == u'\n') ? 2 : 1;
    return UnicodeString(text, 0, n);
  }
  icu::BreakIterator& it = characterIterator();
  it.setText(text);
  it.first();
  const std::int32_t end = it.next();
  return UnicodeString(text, 0, end == icu::BreakIterator::DONE ? text.length() : end);
}

UnicodeString lastGrapheme(const UnicodeString& text) {
  return UnicodeString(text, lastGraphemeStart(text));
}

// char32At joins a surrogate pair: a text starting with D83D DE00 gives 0x1F600, not the lone
// first unit.
UChar32 firstScalar(const UnicodeString& character) {
  return character.isEmpty() ? -1 : character.char32At(0);
}

bool isLetter(const UnicodeString& c) { return hasCategory(c, U_GC_L_MASK); }
bool isNumber(const UnicodeString& c) { return hasCategory(c, U_GC_N_MASK); }
bool isPunctuation(const UnicodeString& c) { return hasCategory(c, U_GC_P_MASK); }
bool isSymbol(const UnicodeString& c) { return hasCategory(c, U_GC_S_MASK); }

bool isWhiteSpace(const UnicodeString& c) {
  const UChar32 scalar = firstScalar(c);
  return scalar >= 0 && isWhiteSpaceScalar(scalar);
}

// Both comparisons are needed. "5" changes under neither mapping, and the title-case letter "ǅ"
// changes under both, so neither counts as upper or lower case.
bool isUppercase(const UnicodeString& c) {
  return !c.isEmpty() && lowercased(c) != c && uppercased(c) == c;
}

bool isLowercase(const UnicodeString& c) {
  return !c.isEmpty() && uppercased(c) != c && lowercased(c) == c;
}

UnicodeString lowercased(const UnicodeString& text) {
  UnicodeString out(text);
  // The root locale keeps results the same on every machine; under a Turkish locale "I" would
  // become a dotless "ı".
  out.toLower(icu::Locale::getRoot());
  return out;
}

UnicodeString uppercased(const UnicodeString& text) {
  UnicodeString out(text);
  out.toUpper(icu::Locale::getRoot());
  return out;
}

UnicodeString nfc(const UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2& normalizer = nfcNormalizer();
  if (normalizer.isNormalized(text, status) && U_SUCCESS(status)) return text;
  // ICU functions return at once when handed a failed status, so an error from the check must be
  // cleared before normalizing. If that fails too, the text comes back unchanged.
  status = U_ZERO_ERROR;
  UnicodeString out = normalizer.normalize(text, status);
  return U_SUCCESS(status) ? out : text;
}

bool canonicallyEqual(const UnicodeString& a, const UnicodeString& b) {
  // Identical strings skip normalization. Otherwise "é" as U+00E9 equals "e" followed by U+0301,
  // since both compose to U+00E9.
  return a == b || nfc(a) == nfc(b);
}

namespace {

bool isWhiteSpaceScalar(UChar32 c) {
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  // No white space between U+00A0 and U+1680: spares Latin and Cyrillic text the lookup.
  if (c > 0xA0 && c < 0x1680) return false;
  // Reached for 0x80 to 0xA0 as well, because U+0085 and U+00A0 are white space.
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}

// Whether scalar c can join the character of the scalar before it, or the one after it.
bool mayJoin(UChar32 c, bool previousWasSpace) {
  // Below U+0300, and Cyrillic outside its combining marks, nothing extends or prepends.
  if (c < 0x0300 || (c >= 0x0400 && c < 0x0483) || (c > 0x0489 && c <= 0x04FF)) return false;
  const auto gcb = static_cast<UGraphemeClusterBreak>(u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK));
  // A prepended scalar may take a following space into its own character, so it matters whatever
  // came before it.
  if (gcb == U_GCB_PREPEND) return true;
  // After a letter, a mark merely stays inside the word and moves no boundary. Only a mark
  // following a space can change the split.
  return previousWasSpace && (gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK);
}

}  // namespace

// Splitting at white space scalar by scalar gives the same pieces as splitting character by
// character unless a white-space scalar is not the first of its character: when a mark or a
// joiner follows it, or a prepended scalar comes before it. Such texts take the slow road.
std::vector<std::pair<std::int32_t, std::int32_t>> wordSpans(const UnicodeString& text) {
  std::vector<std::pair<std::int32_t, std::int32_t>> spans;
  std::int32_t wordStart = -1;
  const char16_t* units = text.getBuffer();
  const std::int32_t length = text.length();
  bool previousWasSpace = false;
  for (std::int32_t i = 0; i < length;) {
    const std::int32_t at = i;
    UChar32 c;
    // U16_NEXT moves i past one or two units, so `at` keeps the offset where this scalar began.
    U16_NEXT(units, i, length, c);
    if (mayJoin(c, previousWasSpace)) {
      // Start over on the whole text, since earlier spans came from the fast scan. For a space,
      // U+0301 and "a", the bounds are 0, 2, 3: the mark belongs to the space and the only word is
      // [2, 3). The scalar scan would have started the word at 1.
      spans.clear();
      wordStart = -1;
      const std::vector<std::int32_t> bounds = graphemeBoundaries(text);
      for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        if (isWhiteSpaceScalar(text.char32At(bounds[k]))) {
          if (wordStart >= 0) spans.emplace_back(wordStart, bounds[k]);
          wordStart = -1;
        } else if (wordStart < 0) {
          wordStart = bounds[k];
        }
      }
      break;
    }
    previousWasSpace = isWhiteSpaceScalar(c);
    if (previousWasSpace) {
      if (wordStart >= 0) spans.emplace_back(wordStart, at);
      wordStart = -1;
    } else if (wordStart < 0) {
      wordStart = at;
    }
  }
  // Closes a word that runs to the end of the text, for both the fast and the slow scan. "  a bc"
  // gives [2, 3) in the loop and [4, 6) here.
  if (wordStart >= 0) spans.emplace_back(wordStart, length);
  return spans;
}

std::vector<UnicodeString> words(const UnicodeString& text) {
  std::vector<UnicodeString> out;
  for (const auto& [start, end] : wordSpans(text)) out.emplace_back(text, start, end - start);
  return out;
}

UnicodeString trimmed(const UnicodeString& text) {
  const auto spans = wordSpans(text);
  if (spans.empty()) return {};
  // Runs from the start of the first word to the end of the last, so white space between words is
  // kept.
  return UnicodeString(text, spans.front().first, spans.back().second - spans.front().first);
}

UnicodeString joined(const std::vector<UnicodeString>& pieces, const UnicodeString& separator) {
  UnicodeString out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

UnicodeString folded(const UnicodeString& text) {
  // The order matters: "Е" with a combining U+0308 is lower-cased, then composed into the single
  // "ё", and only then can the replacement find it.
  UnicodeString out = nfc(lowercased(text));
  out.findAndReplace(UnicodeString(u"ё"), UnicodeString(u"е"));
  return out;
}

std::string lowercased(std::string_view text) { return toUtf8(lowercased(fromUtf8(text))); }

bool canonicallyEqual(std::string_view a, std::string_view b) {
  return a == b || canonicallyEqual(fromUtf8(a), fromUtf8(b));
}

std::int32_t graphemeCount(std::string_view text) { return graphemeCount(fromUtf8(text)); }

}  // namespace tovik::unicode
