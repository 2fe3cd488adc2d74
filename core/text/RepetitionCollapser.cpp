/*
 * Cuts a word said several times in a row to its first occurrence, unless an exact doubling may be
 * meant. One regex finds the word (group 1) and its repeats (group 2), which white space and an
 * optional comma set apart. For each match apply() then weighs the number of repeats, the two word
 * sets and the word's length. The sets are looked up by the case-folded word, so their entries
 * must be in folded form.
 */
#include "core/text/RepetitionCollapser.h"

#include <set>

#include "core/unicode/Regex.h"
#include "core/unicode/Unicode.h"

namespace tovik::RepetitionCollapser {

namespace {

using unicode::RegexBox;
using unicode::UnicodeString;

struct Constants {
  std::shared_ptr<const RegexBox> regex = RegexBox::fixed(
      u"(?<![\\p{L}\\p{N}-])([\\p{L}\\p{N}]+)((?:,?\\s+\\1)+)(?![\\p{L}\\p{N}-])", UREGEX_CASE_INSENSITIVE);
  // Doubling these always collapses.
  std::set<UnicodeString> shortSafe{u"я",  u"в",   u"на",  u"с",  u"по",  u"из",  u"за",  u"мы",  u"ты",  u"он",  u"она",
                                    u"они", u"это", u"мне", u"нам", u"the", u"a",   u"an",  u"to",  u"of",  u"in",  u"on",
                                    u"at", u"is",  u"it",  u"i",  u"we",  u"you", u"he",  u"she", u"my"};
  // Doubling these (exactly twice) is emphasis and stays.
  std::set<UnicodeString> intensifiers{u"очень", u"давно",  u"долго",  u"много",  u"мало",  u"быстро", u"медленно", u"тихо",
                                       u"громко", u"далеко", u"еле",    u"чуть",   u"сильно", u"совсем", u"почти",    u"еще",
                                       u"уже",   u"ладно",  u"хорошо", u"very",   u"really", u"so",     u"too",      u"far",
                                       u"long",  u"many",   u"much",   u"super",  u"pretty", u"quite"};
};

const Constants& constants() {
  static const Constants value;
  return value;
}

// Repetitions after the first occurrence: pieces of group 2 split at white space and commas.
int repetitionCount(const UnicodeString& repeats) {
  int count = 0;
  bool inPiece = false;
  for (const UnicodeString& c : unicode::graphemes(repeats)) {
    const bool separator = unicode::isWhiteSpace(c) || c == UnicodeString(u",");
    // Counted where a piece begins: «, so so» gives 2.
    if (!separator && !inPiece) ++count;
    inPiece = !separator;
  }
  return count;
}

}  // namespace

UnicodeString apply(const UnicodeString& text) {
  const Constants& k = constants();
  return unicode::replaceAll(*k.regex, text, [&](const icu::RegexMatcher& m) {
    const UnicodeString word = unicode::group(m, 1);
    const int n = repetitionCount(unicode::group(m, 2));
    // Three in a row («very very very», n is 2) collapse even for an intensifier.
    if (n >= 2) return word;
    const UnicodeString key = unicode::folded(word);
    if (k.shortSafe.contains(key)) return word;
    // Only exact doublings get here: «no no», under four characters, stays as said, while «house
    // house» becomes «house».
    if (unicode::graphemeCount(word) < 4 || k.intensifiers.contains(key)) return unicode::group(m, 0);
    return word;
  });
}

std::string apply(std::string_view text) { return unicode::toUtf8(RepetitionCollapser::apply(unicode::fromUtf8(text))); }

}  // namespace tovik::RepetitionCollapser
