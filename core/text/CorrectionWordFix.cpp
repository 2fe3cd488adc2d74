// The static tests of the correction detector: whether a change of words looks like the fix
// of a term's spelling, and the spelling gate that keeps ordinary spelling and inflection
// fixes out of the vocabulary.
#include <unicode/uchar.h>

#include <algorithm>
#include <unordered_map>

#include "core/text/CorrectionDetector.h"
#include "core/unicode/Unicode.h"

namespace tovik {

namespace {

using unicode::UnicodeString;

// Keys are lower-case Cyrillic letters only, so text has to be lower-cased before it is looked up
// here. One letter may give several Latin ones («щ» → "sch") or none («ъ», «ь»).
const std::unordered_map<UChar32, std::u16string>& translit() {
  static const std::unordered_map<UChar32, std::u16string> table{
      {u'а', u"a"},  {u'б', u"b"},  {u'в', u"v"},   {u'г', u"g"},  {u'д', u"d"}, {u'е', u"e"},  {u'ё', u"e"},
      {u'ж', u"zh"}, {u'з', u"z"},  {u'и', u"i"},   {u'й', u"y"},  {u'к', u"k"}, {u'л', u"l"},  {u'м', u"m"},
      {u'н', u"n"},  {u'о', u"o"},  {u'п', u"p"},   {u'р', u"r"},  {u'с', u"s"}, {u'т', u"t"},  {u'у', u"u"},
      {u'ф', u"f"},  {u'х', u"h"},  {u'ц', u"ts"},  {u'ч', u"ch"}, {u'ш', u"sh"}, {u'щ', u"sch"}, {u'ъ', u""},
      {u'ы', u"y"},  {u'ь', u""},   {u'э', u"e"},   {u'ю', u"yu"}, {u'я', u"ya"}};
  return table;
}

// Steps by code point and counts only U+0400 to U+04FF, so letters from the other Cyrillic blocks
// do not make a text Cyrillic.
bool hasCyrillic(const UnicodeString& text) {
  for (std::int32_t i = 0; i < text.length(); i = text.moveIndex32(i, 1)) {
    const UChar32 c = text.char32At(i);
    if (c >= 0x0400 && c <= 0x04FF) return true;
  }
  return false;
}

// Only ASCII letters count, so an accented Latin letter alone does not. Stepping by code unit is
// enough, as no half of a surrogate pair falls into these ranges.
bool hasLatin(const UnicodeString& text) {
  for (std::int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) return true;
  }
  return false;
}

// Each script is compared on its own, so a mixed text differs from a purely Latin one, while two
// texts with neither script, such as numbers, do not differ.
bool scriptsDiffer(const UnicodeString& a, const UnicodeString& b) {
  return hasCyrillic(a) != hasCyrillic(b) || hasLatin(a) != hasLatin(b);
}

bool lowerEqual(const UnicodeString& a, const UnicodeString& b) {
  return unicode::canonicallyEqual(unicode::lowercased(a), unicode::lowercased(b));
}

std::vector<UnicodeString> lettersOf(const UnicodeString& text) {
  std::vector<UnicodeString> letters;
  for (UnicodeString& c : unicode::graphemes(text)) {
    if (unicode::isLetter(c)) letters.push_back(std::move(c));
  }
  return letters;
}

// Skips the first letter, not the first character: "3D" has no inner capital, "iPhone" has one. In
// a text of several words the capital of a later word counts too, as in "Visual Studio".
bool hasInnerUppercase(const UnicodeString& text) {
  const std::vector<UnicodeString> letters = lettersOf(text);
  // The offset is 0 for a text without letters, since stepping past the end of an empty vector is
  // undefined.
  return std::any_of(letters.begin() + (letters.empty() ? 0 : 1), letters.end(),
                     [](const UnicodeString& c) { return unicode::isUppercase(c); });
}

bool startsUppercase(const UnicodeString& text) {
  const std::vector<UnicodeString> letters = lettersOf(text);
  return !letters.empty() && unicode::isUppercase(letters.front());
}

// Lower-cased, "ё" as "е", without white space.
UnicodeString squeezed(const UnicodeString& text) {
  const UnicodeString folded = unicode::folded(text);
  UnicodeString out;
  for (std::int32_t i = 0; i < folded.length(); i = folded.moveIndex32(i, 1)) {
    const UChar32 c = folded.char32At(i);
    if (!u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) out.append(c);
  }
  return out;
}

UnicodeString transliterate(const UnicodeString& text) {
  UnicodeString out;
  for (const UnicodeString& c : unicode::graphemes(text)) {
    // A character of several code points is never looked up and is copied as it stands.
    const auto found = c.countChar32() == 1 ? translit().find(c.char32At(0)) : translit().end();
    if (found == translit().end()) {
      out.append(c);
    } else {
      out.append(UnicodeString(found->second.data(), static_cast<std::int32_t>(found->second.size())));
    }
  }
  return out;
}

// Restricted Damerau–Levenshtein (optimal string alignment) over characters.
std::size_t damerauLevenshtein(const std::vector<UnicodeString>& a, const std::vector<UnicodeString>& b) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  if (n == 0) return m;
  if (m == 0) return n;
  // d[i][j] is the cost of turning the first i characters of `a` into the first j of `b`; row and
  // column 0 are pure insertions or deletions.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two neighbouring characters swapped cost one edit instead of two: "githbu" is 1 away from
      // "github".
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

// Only the ending changed: a common start of at least two characters and at most three
// characters after it on either side («Иванов» → «Иваново»).
bool onlyEndingChanged(const UnicodeString& a, const UnicodeString& b) {
  const std::vector<UnicodeString> x = unicode::graphemes(unicode::nfc(unicode::lowercased(a)));
  const std::vector<UnicodeString> y = unicode::graphemes(unicode::nfc(unicode::lowercased(b)));
  std::size_t p = 0;
  while (p < x.size() && p < y.size() && x[p] == y[p]) ++p;
  // The subtractions cannot wrap, since p never exceeds either size. In the example above p is 6,
  // which leaves 0 and 1 characters.
  return p >= 2 && x.size() - p <= 3 && y.size() - p <= 3;
}

}  // namespace

bool CorrectionDetector::isVocabularyFix(const std::string& oldText, const std::string& newText) {
  const UnicodeString oldU = unicode::nfc(unicode::fromUtf8(oldText));
  const UnicodeString newU = unicode::nfc(unicode::fromUtf8(newText));
  if (oldU == newU) return false;
  const std::vector<UnicodeString> newCharacters = unicode::graphemes(newU);
  // Counted in characters as the user sees them, the spaces between joined words included.
  if (newCharacters.size() < 2 || newCharacters.size() > 40) return false;
  const auto isLetter = [](const UnicodeString& c) { return unicode::isLetter(c); };
  if (std::none_of(newCharacters.begin(), newCharacters.end(), isLetter)) return false;
  if (lowerEqual(oldU, newU)) {
    // A change of case alone passes only from all lower case to a capital past the first letter:
    // "github" → "GitHub" does, "moscow" → "Moscow" and "Github" → "GitHub" do not.
    return unicode::canonicallyEqual(unicode::lowercased(oldU), oldU) && hasInnerUppercase(newU);
  }
  // The words arrive joined with spaces, which must not count as edits when one word replaces two.
  UnicodeString a = squeezed(oldU);
  UnicodeString b = squeezed(newU);
  // Both sides are transliterated because either may hold the Cyrillic letters. This has to follow
  // the squeezing, which supplies the lower case the table needs.
  if (scriptsDiffer(oldU, newU)) {
    a = transliterate(a);
    b = transliterate(b);
  }
  const std::vector<UnicodeString> x = unicode::graphemes(a);
  const std::vector<UnicodeString> y = unicode::graphemes(b);
  const std::size_t d = damerauLevenshtein(x, y);
  if (d == 0) return false;
  // Up to half of the longer text may differ, rounded down, but one edit is always allowed. «гит
  // хаб» → "GitHub" compares "githab" with "github": 1 edit of the 3 allowed for 6 characters.
  return d <= std::max<std::size_t>(1, std::max(x.size(), y.size()) / 2);
}

// A change of script or of case alone passes at once. Otherwise one new word that looks like a
// term is enough, and only when none does do the capitals decide.
bool CorrectionDetector::passesSpellingGate(const std::string& oldText, const std::string& newText,
                                            bool atSentenceStart, const KnownWord& isKnownWord) {
  const UnicodeString oldU = unicode::nfc(unicode::fromUtf8(oldText));
  const UnicodeString newU = unicode::nfc(unicode::fromUtf8(newText));
  if (scriptsDiffer(oldU, newU)) return true;
  if (lowerEqual(oldU, newU)) return true;
  for (const Token& word : tokenize(newText)) {
    const UnicodeString text = unicode::fromUtf8(word.text);
    if (hasInnerUppercase(text)) return true;
    const std::vector<UnicodeString> characters = unicode::graphemes(text);
    const auto isNumber = [](const UnicodeString& c) { return unicode::isNumber(c); };
    if (std::any_of(characters.begin(), characters.end(), isNumber)) return true;
    // Asked last, so the caller's test runs only for words that neither an inner capital nor a
    // digit has settled.
    if (!isKnownWord(word.text)) return true;
  }
  // All new words are known here, so only a likely proper name still passes: capitals on both
  // sides, away from a sentence start, where a capital says nothing. «Анна» → «Алла» passes, as
  // just one leading letter is common; «Иванов» → «Иваново» does not.
  if (atSentenceStart || !startsUppercase(oldU) || !startsUppercase(newU)) return false;
  return !onlyEndingChanged(oldU, newU);
}

bool CorrectionDetector::isVocabularyFix(const std::string& oldText, const std::string& newText,
                                         const KnownWord& isKnownWord) {
  // The position is taken as inside a sentence; a caller that knows the words began one has to
  // call the gate itself. The known-word test is not reached when the first check fails.
  return isVocabularyFix(oldText, newText) && passesSpellingGate(oldText, newText, false, isKnownWord);
}

bool CorrectionDetector::needsSpellingGate(const std::string& oldText, const std::string& newText) {
  const UnicodeString oldU = unicode::nfc(unicode::fromUtf8(oldText));
  const UnicodeString newU = unicode::nfc(unicode::fromUtf8(newText));
  // These are the gate's two early exits, negated; a change to either there has to be made here as
  // well.
  return !scriptsDiffer(oldU, newU) && !lowerEqual(oldU, newU);
}

}  // namespace tovik
