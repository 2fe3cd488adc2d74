/*
 * Tidies, capitalises and closes a text with fixed patterns that are compiled once and then
 * shared. The work is done on ICU strings, and the UTF-8 forms convert on the way in and out. The
 * word tests and capitalizedWord() also serve the self-correction stage, so a change to the set of
 * trailing marks reaches that stage too. normalize() belongs before the full stop is added,
 * because a text ending in white space is returned without one.
 */
#include "core/text/TextFormatter.h"

#include <unicode/uchar.h>

#include "core/text/Vocabulary.h"
#include "core/unicode/Regex.h"
#include "core/unicode/Unicode.h"

namespace tovik {

namespace {

using unicode::RegexBox;
using unicode::UnicodeString;

struct Patterns {
  std::shared_ptr<const RegexBox> multiSpace = RegexBox::fixed(u"\\s+");
  std::shared_ptr<const RegexBox> spaceBeforePunct = RegexBox::fixed(u"\\s+([,.;:!?…])");
  std::shared_ptr<const RegexBox> doubleComma = RegexBox::fixed(u",(?:\\s*,)+");
  std::shared_ptr<const RegexBox> commaBeforeTerminal = RegexBox::fixed(u"[,;:]\\s*(?=[.!?…])");
  std::shared_ptr<const RegexBox> commaBeforeLetter = RegexBox::fixed(u",(?=\\p{L})");
  std::shared_ptr<const RegexBox> leadingJunk = RegexBox::fixed(u"^[\\s,;:]+");
  std::shared_ptr<const RegexBox> onlyPunctuation = RegexBox::fixed(u"^[\\s\\p{P}]*$");
  // Group 2 takes inner full stops, slashes, hyphens and apostrophes along, so that «main.cpp» is
  // judged as one word and not capitalised for its first part.
  std::shared_ptr<const RegexBox> sentenceStart = RegexBox::fixed(u"(^|[.!?…]\\s+)([\\p{L}][\\p{L}\\p{N}.'’_/-]*)");
  // Needs a letter with a full stop at least once, then perhaps one more letter: «т.д» and «e.g.»
  // match, «д» alone does not.
  std::shared_ptr<const RegexBox> dottedAbbreviation = RegexBox::fixed(u"(?:^|\\s)(?:\\p{L}\\.)+\\p{L}?\\.?$");
};

const Patterns& patterns() {
  static const Patterns value;
  return value;
}

// Characters that mark a word as code: a path, an address, a call, an expression.
bool isCodeLike(UChar32 c) {
  static constexpr char16_t set[] = u"./\\_()[]{}=<>@#$%^&*|~`";
  for (char16_t s : set) {
    // The range includes the literal's closing null, which must not count as a code character.
    if (s != 0 && c == s) return true;
  }
  return false;
}

bool isOneOf(const UnicodeString& character, std::u16string_view set) {
  if (character.length() != 1) return false;
  return set.find(character.charAt(0)) != std::u16string_view::npos;
}

constexpr std::u16string_view kTrailingPunctuation = u",.;:!?…";
constexpr std::u16string_view kSentenceEnds = u".!?…";
constexpr std::u16string_view kClosers = u")]}»\"'”’";

UnicodeString replaceWith(const RegexBox& box, const UnicodeString& text, const UnicodeString& replacement) {
  return unicode::replaceAll(box, text, [&](const icu::RegexMatcher&) { return replacement; });
}

UnicodeString replaceWithGroup1(const RegexBox& box, const UnicodeString& text) {
  return unicode::replaceAll(box, text, [](const icu::RegexMatcher& m) { return unicode::group(m, 1); });
}


bool isLineTerminator(char16_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Whether text[0, end) ends in a dotted abbreviation. The pattern spans only letters and full
// stops after its leading white space (or the start), so only the text from the last other
// character on can hold a match; looking there alone keeps capitalisation linear. Its "$" also
// matches before one line terminator that ends the text, so such a terminator is stepped over.
bool endsInDottedAbbreviation(const UnicodeString& text, std::int32_t end) {
  std::int32_t scan = end;
  if (scan > 0 && isLineTerminator(text.charAt(scan - 1))) {
    --scan;
    if (scan > 0 && text.charAt(scan) == u'\n' && text.charAt(scan - 1) == u'\r') --scan;
  }
  std::int32_t from = 0;
  for (std::int32_t i = scan; i > 0;) {
    // Reading at i - 1 gives the whole code point even when that unit is the second half of a
    // surrogate pair, so a step does not split one.
    const UChar32 c = text.char32At(i - 1);
    const std::int32_t start = i - U16_LENGTH(c);
    if (c != u'.' && (U_GET_GC_MASK(c) & U_GC_L_MASK) == 0) {
      // The stopping character stays in the slice: white space lets the pattern match after it,
      // while a bracket keeps "^" from matching as though the text began there.
      from = start;
      break;
    }
    i = start;
  }
  return unicode::containsMatch(*patterns().dottedAbbreviation, UnicodeString(text, from, end - from));
}

}  // namespace

namespace text {

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  for (const UnicodeString& w : unicode::words(unicode::fromUtf8(text))) out.push_back(unicode::toUtf8(w));
  return out;
}

UnicodeString strippingTrailingPunctuation(const UnicodeString& text) {
  UnicodeString out(text);
  while (!out.isEmpty()) {
    // Goes one user-perceived character at a time, so «что?!» loses both marks; a text of marks
    // alone becomes empty.
    const std::int32_t start = unicode::lastGraphemeStart(out);
    if (!isOneOf(UnicodeString(out, start), kTrailingPunctuation)) break;
    out.truncate(start);
  }
  return out;
}

std::string strippingTrailingPunctuation(std::string_view text) {
  return unicode::toUtf8(strippingTrailingPunctuation(unicode::fromUtf8(text)));
}

bool isPlainLowercaseLatin(const UnicodeString& text) {
  if (text.isEmpty()) return false;
  for (std::int32_t i = 0; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if (c < u'a' || c > u'z') return false;
  }
  return true;
}

bool isPlainLowercaseLatin(std::string_view text) { return isPlainLowercaseLatin(unicode::fromUtf8(text)); }

bool isPunctuated(const UnicodeString& word) { return isOneOf(unicode::lastGrapheme(word), kTrailingPunctuation); }

bool endsSentence(const UnicodeString& text) { return isOneOf(unicode::lastGrapheme(text), kSentenceEnds); }

}  // namespace text

namespace TextFormatter {

// The order matters. «да , ,, . нет» first loses the spaces before its marks and becomes «да,,,.
// нет», the commas shrink to «да,. нет», and the last one goes before the full stop: «да. нет».
// Were the commas not joined first, only the one next to the full stop would go.
UnicodeString normalize(const UnicodeString& input) {
  const Patterns& p = patterns();
  UnicodeString text = replaceWith(*p.multiSpace, input, UnicodeString(u" "));
  text = unicode::trimmed(text);
  text = replaceWithGroup1(*p.spaceBeforePunct, text);
  text = replaceWith(*p.doubleComma, text, UnicodeString(u","));
  text = replaceWith(*p.commaBeforeTerminal, text, UnicodeString());
  // Only before a letter, so that «3,5» keeps its form.
  text = replaceWith(*p.commaBeforeLetter, text, UnicodeString(u", "));
  text = replaceWith(*p.leadingJunk, text, UnicodeString());
  // Symbols such as «+» are not punctuation in Unicode's classes, so a text holding one is kept.
  if (unicode::containsMatch(*p.onlyPunctuation, text)) return {};
  return unicode::trimmed(text);
}

std::string normalize(std::string_view text) { return unicode::toUtf8(normalize(unicode::fromUtf8(text))); }

// A word starting with a lower-case Cyrillic letter is capitalised without further tests. Any
// other has to be plain a to z once trailing marks and apostrophes are gone: «don't» gets its
// capital, while «main.cpp», mixed-case words and accented ones stay, as does a term of the
// vocabulary. Without a vocabulary that last test is skipped.
UnicodeString capitalizedWord(const UnicodeString& word, const Vocabulary* vocabulary) {
  const UnicodeString first = unicode::firstGrapheme(word);
  if (first.isEmpty() || !unicode::isLetter(first) || !unicode::isLowercase(first)) return word;
  const UChar32 scalar = unicode::firstScalar(unicode::nfc(first));
  const bool cyrillic = scalar >= 0x0400 && scalar <= 0x04FF;
  if (!cyrillic) {
    UnicodeString token = text::strippingTrailingPunctuation(word);
    token.findAndReplace(UnicodeString(u"'"), UnicodeString());
    token.findAndReplace(UnicodeString(u"’"), UnicodeString());
    if (!text::isPlainLowercaseLatin(token)) return word;
    if (vocabulary && vocabulary->containsTermToken(unicode::toUtf8(token))) return word;
  }
  UnicodeString out = unicode::uppercased(first);
  out.append(word, first.length(), word.length() - first.length());
  return out;
}

std::string capitalizedWord(std::string_view word, const Vocabulary* vocabulary) {
  return unicode::toUtf8(capitalizedWord(unicode::fromUtf8(word), vocabulary));
}

UnicodeString capitalizeSentenceStarts(const UnicodeString& text, const Vocabulary* vocabulary) {
  const Patterns& p = patterns();
  return unicode::replaceAll(*p.sentenceStart, text, [&](const icu::RegexMatcher& m) {
    UErrorCode status = U_ZERO_ERROR;
    // The match starts at the sentence mark, so the abbreviation test sees the text before it: in
    // «и т.д. потом» that is «и т.д», and «потом» stays in lower case. For the first word of the
    // text it sees nothing, so no abbreviation is found.
    const std::int32_t matchStart = m.start(status);
    UnicodeString out = unicode::group(m, 1);
    const UnicodeString word = unicode::group(m, 2);
    out += endsInDottedAbbreviation(text, matchStart) ? word : capitalizedWord(word, vocabulary);
    return out;
  });
}

std::string capitalizeSentenceStarts(std::string_view text, const Vocabulary* vocabulary) {
  return unicode::toUtf8(capitalizeSentenceStarts(unicode::fromUtf8(text), vocabulary));
}

UnicodeString ensureTerminalPunctuation(const UnicodeString& text) {
  const std::vector<UnicodeString> all = unicode::words(text);
  if (all.size() < 2) return text;
  const UnicodeString last = unicode::lastGrapheme(text);
  if (!unicode::isLetter(last) && !unicode::isNumber(last) && !isOneOf(last, kClosers)) return text;
  const UnicodeString& lastWord = all.back();
  // A number may hold a full stop, which would otherwise count as code: «стоит 3.14» gets its
  // final full stop, «открой main.cpp» does not.
  bool numeric = true;
  for (const UnicodeString& c : unicode::graphemes(lastWord)) {
    if (!unicode::isNumber(c) && !isOneOf(c, u".,")) {
      numeric = false;
      break;
    }
  }
  if (!numeric) {
    for (std::int32_t i = 0; i < lastWord.length(); i = lastWord.moveIndex32(i, 1)) {
      if (isCodeLike(lastWord.char32At(i))) return text;
    }
  }
  // The full stop goes after a closing quotation mark, not inside it.
  UnicodeString out(text);
  out += u'.';
  return out;
}

std::string ensureTerminalPunctuation(std::string_view text) {
  return unicode::toUtf8(ensureTerminalPunctuation(unicode::fromUtf8(text)));
}

}  // namespace TextFormatter

}  // namespace tovik
