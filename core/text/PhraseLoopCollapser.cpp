#include "core/text/PhraseLoopCollapser.h"

#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

#include "core/text/TextFormatter.h"
#include "core/unicode/Unicode.h"

namespace tovik::PhraseLoopCollapser {

namespace {

using unicode::UnicodeString;

// An inner loop is looked for only in a word this long, and must cover as many characters.
constexpr std::size_t kInnerLoopCharacters = 40;
constexpr std::size_t kShortestUnit = 2;  // a single repeated character is not a unit
constexpr std::size_t kLongestUnit = 12;
constexpr std::size_t kLeastUnitCopies = 6;
constexpr int kLeastOneWordRepeats = 5;
constexpr int kLeastPhraseRepeats = 4;
// A text this short is left alone unless one of its words holds a loop.
constexpr std::size_t kShortTextWords = 4;

using Characters = std::vector<UnicodeString>;

bool sameRun(const Characters& c, std::size_t a, std::size_t b, std::size_t length) {
  return std::equal(c.begin() + static_cast<std::ptrdiff_t>(a), c.begin() + static_cast<std::ptrdiff_t>(a + length),
                    c.begin() + static_cast<std::ptrdiff_t>(b));
}

// The word with each run of six or more copies of a 2- to 12-character unit (covering at
// least 40 characters) cut to one copy; absent when it has none.
std::optional<UnicodeString> collapseInsideWord(const UnicodeString& word) {
  const Characters c = unicode::graphemes(word);
  if (c.size() < kInnerLoopCharacters) return std::nullopt;
  UnicodeString out;
  bool changed = false;
  std::size_t i = 0;
  while (i < c.size()) {
    bool collapsedHere = false;
    for (std::size_t u = kShortestUnit; u <= kLongestUnit; ++u) {
      if (c.size() - i < kLeastUnitCopies * u) continue;
      std::size_t copies = 1;
      std::size_t next = i + u;
      while (next + u <= c.size() && sameRun(c, i, next, u)) {
        ++copies;
        next += u;
      }
      if (copies < kLeastUnitCopies || copies * u < kInnerLoopCharacters) continue;
      for (std::size_t k = i; k < i + u; ++k) out += c[k];
      // A trailing partial copy goes with the loop.
      std::size_t partial = 0;
      while (partial < u && next + partial < c.size() && c[next + partial] == c[i + partial]) ++partial;
      i = next + partial;
      changed = collapsedHere = true;
      break;
    }
    if (!collapsedHere) out += c[i++];
  }
  if (!changed) return std::nullopt;
  return out;
}

// The word lower-cased, without punctuation and symbols at either end; may be empty.
UnicodeString keyOf(const UnicodeString& word) {
  Characters c = unicode::graphemes(unicode::nfc(unicode::lowercased(word)));
  const auto trimmable = [](const UnicodeString& ch) { return unicode::isPunctuation(ch) || unicode::isSymbol(ch); };
  std::size_t begin = 0;
  std::size_t end = c.size();
  while (begin < end && trimmable(c[begin])) ++begin;
  while (end > begin && trimmable(c[end - 1])) --end;
  UnicodeString key;
  for (std::size_t k = begin; k < end; ++k) key += c[k];
  return key;
}

// A key of decimal digits only: a digit or number said as such.
bool isDigits(const UnicodeString& key) {
  if (key.isEmpty()) return false;
  for (std::int32_t i = 0; i < key.length();) {
    const UChar32 c = key.char32At(i);
    if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return false;
    i += U16_LENGTH(c);
  }
  return true;
}

struct PhraseScan {
  const std::vector<UnicodeString>& words;
  std::vector<UnicodeString> keys;
  std::vector<bool> digits;
  std::vector<UnicodeString> output;
  bool collapsed = false;

  explicit PhraseScan(const std::vector<UnicodeString>& w) : words(w) {
    keys.reserve(w.size());
    digits.reserve(w.size());
    for (const UnicodeString& word : w) {
      keys.push_back(keyOf(word));
      digits.push_back(isDigits(keys.back()));
    }
  }

  bool samePhrase(std::size_t a, std::size_t b, std::size_t n) const {
    return std::equal(keys.begin() + static_cast<std::ptrdiff_t>(a), keys.begin() + static_cast<std::ptrdiff_t>(a + n),
                      keys.begin() + static_cast<std::ptrdiff_t>(b));
  }

  // Collapses the shortest qualifying loop that starts at `i`; returns where to go on, or
  // absent when none starts there.
  std::optional<std::size_t> loopAt(std::size_t i) {
    const std::size_t count = words.size();
    const std::size_t limit = std::min<std::size_t>(maxPhraseWords, (count - i) / 2);
    for (std::size_t n = 1; n <= limit; ++n) {
      if (std::any_of(keys.begin() + static_cast<std::ptrdiff_t>(i), keys.begin() + static_cast<std::ptrdiff_t>(i + n),
                      [](const UnicodeString& key) { return key.isEmpty(); })) {
        continue;
      }
      // Digits said one by one (a PIN code, a phone number) repeat as often as they were
      // said: a phrase of digits alone is never a loop. A number inside a phrase of words is.
      if (std::all_of(digits.begin() + static_cast<std::ptrdiff_t>(i), digits.begin() + static_cast<std::ptrdiff_t>(i + n),
                      [](bool d) { return d; })) {
        continue;
      }
      int repeats = 1;
      std::size_t next = i + n;
      while (next + n <= count && samePhrase(i, next, n)) {
        ++repeats;
        next += n;
      }
      if (repeats < (n == 1 ? kLeastOneWordRepeats : kLeastPhraseRepeats)) continue;
      output.insert(output.end(), words.begin() + static_cast<std::ptrdiff_t>(i),
                    words.begin() + static_cast<std::ptrdiff_t>(i + n));
      std::size_t partial = 0;
      while (partial < n && next + partial < count && keys[next + partial] == keys[i + partial]) ++partial;
      collapsed = true;
      return next + partial;
    }
    return std::nullopt;
  }

  void run() {
    std::size_t i = 0;
    while (i < words.size()) {
      if (const auto after = loopAt(i)) {
        i = *after;
      } else {
        output.push_back(words[i++]);
      }
    }
  }
};

bool isDanglingEnd(const UnicodeString& character) {
  static const UnicodeString dangling(u",;:\u2014-");
  return unicode::isWhiteSpace(character) || (character.length() == 1 && dangling.indexOf(character[0]) >= 0);
}

// Joined with single spaces, without a dangling comma, colon or dash, ending a sentence.
UnicodeString finished(const std::vector<UnicodeString>& words) {
  UnicodeString text = unicode::joined(words, UnicodeString(u" "));
  // Stripping and trimming together, so «да, —» cannot leave a comma behind a space.
  while (!text.isEmpty() && isDanglingEnd(unicode::lastGrapheme(text))) {
    text.truncate(unicode::lastGraphemeStart(text));
  }
  text = unicode::trimmed(text);
  if (!text.isEmpty() && !text::endsSentence(text)) text += u'.';
  return text;
}

}  // namespace

Result collapse(std::string_view input) {
  const Result unchanged{std::string(input), false};
  std::vector<UnicodeString> words = unicode::words(unicode::fromUtf8(input));
  if (words.empty()) return unchanged;
  bool insideWord = false;
  for (UnicodeString& word : words) {
    if (auto collapsed = collapseInsideWord(word)) {
      word = std::move(*collapsed);
      insideWord = true;
    }
  }
  if (words.size() <= kShortTextWords && !insideWord) return unchanged;
  PhraseScan scan(words);
  scan.run();
  if (!scan.collapsed && !insideWord) return unchanged;
  return {unicode::toUtf8(finished(scan.output)), true};
}

}  // namespace tovik::PhraseLoopCollapser
