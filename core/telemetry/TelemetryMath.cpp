/*
 * Counts words, picks percentiles and sorts language codes into buckets for the usage statistics.
 * wordCount() feeds a small two-flag scanner with the first code point of each grapheme, or with
 * bare code points when ICU gives no iterator. That iterator is the one thing kept between calls,
 * separately for each thread.
 */
#include "core/telemetry/TelemetryMath.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace tovik::TelemetryMath {
namespace {

// One grapheme iterator per thread: ICU iterators are not shareable between threads.
icu::BreakIterator* graphemes() {
  // The initialiser runs once per thread. A failed creation is kept as null, so that thread stays
  // on wordCount()'s code point path.
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> made(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  return iterator.get();
}

bool isSpace(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }
bool isWordCharacter(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

std::int64_t wordCount(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  std::int64_t words = 0;
  // inPiece says a piece has begun, pieceCounts that it holds a letter or number. In "a - b" the
  // dash sets only the first flag, so the result is 2.
  bool inPiece = false;
  bool pieceCounts = false;
  auto visit = [&](UChar32 first) {
    if (isSpace(first)) {
      if (inPiece && pieceCounts) ++words;
      inPiece = pieceCounts = false;
      return;
    }
    inPiece = true;
    pieceCounts = pieceCounts || isWordCharacter(first);
  };
  icu::BreakIterator* iterator = graphemes();
  if (iterator) {
    // ICU keeps a reference to this local string, so the iterator must be given a new text before
    // each later use.
    iterator->setText(unicode);
    for (int32_t start = iterator->first(), end = iterator->next(); end != icu::BreakIterator::DONE;
         start = end, end = iterator->next()) {
      visit(unicode.char32At(start));
    }
  } else {
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) visit(unicode.char32At(i));
  }
  // Words are counted at the white space after them; a last word without any is counted here.
  if (inPiece && pieceCounts) ++words;
  return words;
}

std::int64_t percentile(const std::vector<std::int64_t>& samples, double fraction) {
  if (samples.empty()) return 0;
  std::vector<std::int64_t> sorted = samples;
  std::sort(sorted.begin(), sorted.end());
  // The rank counts from 1: five samples at 0.5 give ceil(2.5) = 3, the element at index 2.
  double rank = std::ceil(fraction * static_cast<double>(sorted.size()));
  // Clamped in double precision, so no fraction (also NaN or infinity) can index outside.
  if (!(rank >= 1)) rank = 1;
  if (rank > static_cast<double>(sorted.size())) rank = static_cast<double>(sorted.size());
  return sorted[static_cast<std::size_t>(rank) - 1];
}

std::string languageBucket(const std::optional<std::string>& code) {
  if (!code) return "other";
  std::string lower;
  for (char c : *code) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  // Only a bare code matches: "en-US" has become "en-us" and ends up as "other".
  for (const char* bucket : {"ru", "en", "es", "de", "fr", "pt"}) {
    if (lower == bucket) return bucket;
  }
  return "other";
}

}  // namespace tovik::TelemetryMath
