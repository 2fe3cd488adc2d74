#include "core/unicode/Unicode.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tovik::unicode {

namespace {

// Character break iterators are costly to create and not thread-safe: one per thread.
icu::BreakIterator& characterIterator() {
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

bool hasCategory(const UnicodeString& character, std::uint32_t mask) {
  const UChar32 c = firstScalar(character);
  return c >= 0 && (U_GET_GC_MASK(c) & mask) != 0;
}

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
      if (i > 0 && text.charAt(i) == u'\n' && text.charAt(i - 1) == u'\r') continue;
      bounds.push_back(i);
    }
    bounds.push_back(length);
    return bounds;
  }
  icu::BreakIterator& it = characterIterator();
  it.setText(text);
  for (std::int32_t b = it.first(); b != icu::BreakIterator::DONE; b = it.next()) bounds.push_back(b);
  if (bounds.empty() || bounds.back() != length) bounds.push_back(length);
  return bounds;
}

std::vector<UnicodeString> graphemes(const UnicodeString& text) {
  const std::vector<std::int32_t> bounds = graphemeBoundaries(text);
  std::vector<UnicodeString> out;
  out.reserve(bounds.size());
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    out.emplace_back(text, bounds[i], bounds[i + 1] - bounds[i]);
  }
  return out;
}

std::int32_t graphemeCount(const UnicodeString& text) {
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

UChar32 firstScalar(const UnicodeString& character) {
  return character.isEmpty() ? -1 : character.char32At(0);
}

bool isLetter(const UnicodeString& c) { return hasCategory(c, U_GC_L_MASK); }
bool isNumber(const UnicodeString& c) { return hasCategory(c, U_GC_N_MASK); }
bool isPunctuation(const UnicodeString& c) { return hasCategory(c, U_GC_P_MASK); }
bool isSymbol(const UnicodeString& c) { return hasCategory(c, U_GC_S_MASK); }

bool isWhiteSpace(const UnicodeString& c) {
  const UChar32 scalar = firstScalar(c);
  return scalar >= 0 && u_hasBinaryProperty(scalar, UCHAR_WHITE_SPACE);
}

bool isUppercase(const UnicodeString& c) {
  return !c.isEmpty() && lowercased(c) != c && uppercased(c) == c;
}

bool isLowercase(const UnicodeString& c) {
  return !c.isEmpty() && uppercased(c) != c && lowercased(c) == c;
}

UnicodeString lowercased(const UnicodeString& text) {
  UnicodeString out(text);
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
  status = U_ZERO_ERROR;
  UnicodeString out = normalizer.normalize(text, status);
  return U_SUCCESS(status) ? out : text;
}

bool canonicallyEqual(const UnicodeString& a, const UnicodeString& b) {
  return a == b || nfc(a) == nfc(b);
}

std::vector<UnicodeString> words(const UnicodeString& text) {
  std::vector<UnicodeString> out;
  const std::vector<std::int32_t> bounds = graphemeBoundaries(text);
  std::int32_t wordStart = -1;
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
    const UnicodeString character(text, bounds[i], bounds[i + 1] - bounds[i]);
    if (isWhiteSpace(character)) {
      if (wordStart >= 0) out.emplace_back(text, wordStart, bounds[i] - wordStart);
      wordStart = -1;
    } else if (wordStart < 0) {
      wordStart = bounds[i];
    }
  }
  if (wordStart >= 0) out.emplace_back(text, wordStart, text.length() - wordStart);
  return out;
}

UnicodeString trimmed(const UnicodeString& text) {
  const std::vector<std::int32_t> bounds = graphemeBoundaries(text);
  std::size_t first = 0;
  std::size_t last = bounds.size() - 1;  // index of the end boundary
  auto at = [&](std::size_t i) { return UnicodeString(text, bounds[i], bounds[i + 1] - bounds[i]); };
  while (first < last && isWhiteSpace(at(first))) ++first;
  while (last > first && isWhiteSpace(at(last - 1))) --last;
  return UnicodeString(text, bounds[first], bounds[last] - bounds[first]);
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
