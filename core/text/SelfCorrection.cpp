/*
 * Resolves a correction by splitting the text at a spoken marker and asking whether the first
 * words after it replace the same number of words just before it. The strict test takes the whole
 * phrase up to its punctuation; when it declines, or the marker has no comma after it, a looser
 * test looks for a shared first word. An accepted correction yields a rebuilt text without the
 * marker, which is searched again from the start; a declined one leaves the text alone and the
 * search moves on.
 */
#include "core/text/SelfCorrection.h"

#include <optional>
#include <set>
#include <vector>

#include "core/text/TextFormatter.h"
#include "core/unicode/Regex.h"
#include "core/unicode/Unicode.h"

namespace tovik::SelfCorrection {

namespace {

using unicode::RegexBox;
using unicode::UnicodeString;
using Words = std::vector<UnicodeString>;

// Limits the searches that find a marker, so a marker met again after a restart counts again.
constexpr int kMaxMarkers = 5;

struct Constants {
  // Group 1 takes part only for «нет» with a comma before it and none after. «вернее» and «точнее»
  // need a comma after them but may follow a plain space; the other forms need commas on both
  // sides.
  std::shared_ptr<const RegexBox> markerRegex = RegexBox::fixed(
      u"(?:,\\s*(?:нет|i mean|no,?\\s+wait)\\s*,\\s*|(?:,\\s*|\\s)(?:вернее|точнее)\\s*,\\s*|(,\\s*нет\\s+)(?!,))",
      UREGEX_CASE_INSENSITIVE);
  // Never a shared first word.
  std::set<UnicodeString> weakAnchors{u"не", u"ни", u"нет", u"и", u"а", u"но", u"или", u"not", u"no", u"and", u"but", u"or"};
  // Never of the same kind as another word.
  std::set<UnicodeString> answerWords{u"пожалуй",  u"наверное",   u"скорее",   u"конечно",  u"спасибо",
                                      u"извини",   u"извините",   u"увы",      u"никогда",  u"точно",
                                      u"правда",   u"серьезно",   u"кажется",  u"думаю",    u"видимо",
                                      u"вероятно", u"возможно",   u"однозначно", u"определенно", u"пока",
                                      u"уже",      u"еще",        u"совсем",   u"вообще",   u"нисколько"};
  std::set<UnicodeString> numberWords{
      u"ноль",     u"один",     u"одна",      u"одно",     u"два",       u"две",      u"три",     u"четыре",
      u"пять",     u"шесть",    u"семь",      u"восемь",   u"девять",    u"десять",   u"одиннадцать",
      u"двенадцать", u"пятнадцать", u"двадцать", u"тридцать", u"сорок",   u"пятьдесят", u"сто",     u"двести",
      u"триста",   u"тысяча",   u"полтора",   u"полторы",  u"zero",      u"one",      u"two",     u"three",
      u"four",     u"five",     u"six",       u"seven",    u"eight",     u"nine",     u"ten",     u"eleven",
      u"twelve",   u"twenty",   u"hundred"};
  // The same adjective form after a hard and after a soft stem.
  std::vector<std::pair<UnicodeString, UnicodeString>> adjectiveEndingGroups{
      {u"ой", u"ей"}, {u"ый", u"ий"}, {u"ая", u"яя"}, {u"ое", u"ее"}, {u"ые", u"ие"},  {u"ую", u"юю"},
      {u"ым", u"им"}, {u"ых", u"их"}, {u"ого", u"его"}, {u"ому", u"ему"}, {u"ыми", u"ими"}};
};

const Constants& constants() {
  static const Constants value;
  return value;
}

UnicodeString strip(const UnicodeString& word) { return text::strippingTrailingPunctuation(word); }

// Expects a folded word without trailing punctuation, as the set holds lower-case forms. Digits
// may carry full stops, commas and colons, so «10:30» passes, but «5-й» falls through to the set
// and fails.
bool isNumberWord(const UnicodeString& w) {
  const std::vector<UnicodeString> chars = unicode::graphemes(w);
  if (!chars.empty() && unicode::isNumber(chars.front())) {
    bool all = true;
    for (const UnicodeString& c : chars) {
      if (!unicode::isNumber(c) && c != UnicodeString(u".") && c != UnicodeString(u",") && c != UnicodeString(u":")) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return constants().numberWords.contains(w);
}

// Judges by endings whether one word could stand in for the other. Two numbers always match;
// otherwise both need at least three characters, letters only, and a common ending: «Маше» and
// «Саше» share «ше», while «красный» and «синий» meet through the pair «ый» and «ий».
bool isSameKind(const UnicodeString& a, const UnicodeString& b) {
  const Constants& k = constants();
  const UnicodeString x = unicode::folded(strip(a));
  const UnicodeString y = unicode::folded(strip(b));
  if (isNumberWord(x) && isNumberWord(y)) return true;
  const std::vector<UnicodeString> xc = unicode::graphemes(x);
  const std::vector<UnicodeString> yc = unicode::graphemes(y);
  if (xc.size() < 3 || yc.size() < 3) return false;
  for (const auto* chars : {&xc, &yc}) {
    for (const UnicodeString& c : *chars) {
      if (!unicode::isLetter(c)) return false;
    }
  }
  if (k.answerWords.contains(x) || k.answerWords.contains(y)) return false;
  if (xc[xc.size() - 2] + xc.back() == yc[yc.size() - 2] + yc.back()) return true;
  for (const auto& [first, second] : k.adjectiveEndingGroups) {
    const bool xIn = x.endsWith(first) || x.endsWith(second);
    const bool yIn = y.endsWith(first) || y.endsWith(second);
    if (xIn && yIn) return true;
  }
  return false;
}

// The words of a text as offsets; a word is copied out only when it is looked at, since a
// marker's prefix and suffix may be long and only a few words at their edges matter.
class WordList {
 public:
  explicit WordList(const UnicodeString& text) : text_(text), spans_(unicode::wordSpans(text)) {}
  std::size_t size() const { return spans_.size(); }
  UnicodeString operator[](std::size_t i) const {
    return UnicodeString(text_, spans_[i].first, spans_[i].second - spans_[i].first);
  }
  Words range(std::size_t from, std::size_t to) const {
    Words out;
    for (std::size_t i = from; i < to; ++i) out.push_back((*this)[i]);
    return out;
  }

 private:
  // Only a reference: the text has to outlive the list, so a temporary must not be passed in.
  const UnicodeString& text_;
  std::vector<std::pair<std::int32_t, std::int32_t>> spans_;
};

// The last n words, unless there are fewer or one of them is punctuated (x never reaches back
// over a comma or a sentence end).
std::optional<Words> tail(const WordList& list, std::size_t n) {
  if (list.size() < n) return std::nullopt;
  Words out = list.range(list.size() - n, list.size());
  for (const UnicodeString& w : out) {
    if (text::isPunctuated(w)) return std::nullopt;
  }
  return out;
}

// Only y is stripped, because tail() hands over no punctuated word. Weak anchors such as «и» or
// «не» open too many phrases to show that one replaces the other.
bool sameStart(const Words& y, const Words& x) {
  const UnicodeString anchor = unicode::folded(x.front());
  return unicode::folded(strip(y.front())) == anchor && !constants().weakAnchors.contains(anchor);
}

// Drops as many words from the end of the prefix as y holds, then joins what is left, y and the
// rest. For «встретимся в пятницу» and «в субботу» the head is «встретимся».
UnicodeString rebuild(const WordList& prefixWords, const Words& x, Words y, const Words& rest) {
  const std::size_t n = y.size();
  const Words headWords = prefixWords.range(0, prefixWords.size() > n ? prefixWords.size() - n : 0);
  const UnicodeString head = unicode::joined(headWords, UnicodeString(u" "));
  const UnicodeString replacedFirst = unicode::firstGrapheme(x.front());
  // The replacement takes over a sentence start: it gets a capital when nothing stands before it,
  // or when the word it displaces was capitalised after a sentence end.
  if (head.isEmpty() ||
      (text::endsSentence(head) && unicode::isLetter(replacedFirst) && unicode::isUppercase(replacedFirst))) {
    y.front() = TextFormatter::capitalizedWord(y.front(), nullptr);
  }
  Words parts;
  if (!head.isEmpty()) parts.push_back(head);
  for (const Words* list : std::initializer_list<const Words*>{&y, &rest}) {
    for (const UnicodeString& w : *list) {
      if (!w.isEmpty()) parts.push_back(w);
    }
  }
  return unicode::joined(parts, UnicodeString(u" "));
}

std::optional<UnicodeString> correct(const UnicodeString& prefix, const UnicodeString& suffix, bool explicitMarker) {
  const WordList suffixWords(suffix);
  if (suffixWords.size() == 0) return std::nullopt;
  std::size_t yLength = 0;
  // y ends at the first punctuated word. Four words are looked at so that a mark on the fourth
  // shows the phrase to be too long; without a mark the whole suffix is y, if it has at most three
  // words.
  for (std::size_t i = 0; i < suffixWords.size() && i < 4; ++i) {
    if (text::isPunctuated(suffixWords[i])) {
      yLength = i + 1;
      break;
    }
  }
  if (yLength == 4) return std::nullopt;
  if (yLength == 0) {
    if (suffixWords.size() > 3) return std::nullopt;
    yLength = suffixWords.size();
  }
  const Words y = suffixWords.range(0, yLength);
  if (unicode::folded(y.front()) == UnicodeString(u"говоря")) return std::nullopt;
  const WordList prefixWords(prefix);
  const std::optional<Words> x = tail(prefixWords, yLength);
  if (!x) return std::nullopt;
  const bool same = sameStart(y, *x);
  bool made = same;
  // A lone word that ends the text or its sentence may also pass without a shared first word,
  // after a marker other than «нет» or when it is of the same kind. «в среду, нет, спасибо» stays
  // as it is, since «спасибо» is an answer word. Longer phrases need the shared first word.
  if (yLength == 1 && (yLength == suffixWords.size() || text::endsSentence(y.front()))) {
    made = explicitMarker || isSameKind(x->front(), y.front()) || same;
  }
  if (!made) return std::nullopt;
  return rebuild(prefixWords, *x, y, suffixWords.range(yLength, suffixWords.size()));
}

// Tries one, two, then three words and takes the first length at which both sides open alike. For
// «в пятницу, нет в субботу утром», one word compares «в» with «пятницу» and fails; two compare «в
// субботу» with «в пятницу», and the result is «В субботу утром».
std::optional<UnicodeString> correctSameStart(const UnicodeString& prefix, const UnicodeString& suffix) {
  const WordList suffixWords(suffix);
  const WordList prefixWords(prefix);
  std::size_t m = std::min<std::size_t>(3, suffixWords.size());
  for (std::size_t i = 0; i < m; ++i) {
    if (text::isPunctuated(suffixWords[i])) {
      m = i + 1;
      break;
    }
  }
  for (std::size_t j = 1; j <= m; ++j) {
    const Words y = suffixWords.range(0, j);
    const std::optional<Words> x = tail(prefixWords, j);
    if (x && sameStart(y, *x)) return rebuild(prefixWords, *x, y, suffixWords.range(j, suffixWords.size()));
  }
  return std::nullopt;
}

}  // namespace

UnicodeString apply(const UnicodeString& input) {
  const Constants& k = constants();
  UnicodeString text = input;
  std::int32_t position = 0;
  int examined = 0;
  while (position < text.length()) {
    auto m = k.markerRegex->matcher(text);
    UErrorCode status = U_ZERO_ERROR;
    if (!m->find(position, status) || U_FAILURE(status)) break;
    ++examined;
    const std::int32_t start = m->start(status);
    const std::int32_t end = m->end(status);
    if (U_FAILURE(status)) break;
    const UnicodeString prefix(text, 0, start);
    const UnicodeString suffix(text, end);
    std::optional<UnicodeString> corrected;
    if (!unicode::groupMatched(*m, 1)) {
      const bool explicitMarker = unicode::lowercased(unicode::group(*m, 0)).indexOf(UnicodeString(u"нет")) < 0;
      corrected = correct(prefix, suffix, explicitMarker);
    }
    if (!corrected) corrected = correctSameStart(prefix, suffix);
    // The last allowed marker may still be resolved, but no further search follows.
    if (examined >= kMaxMarkers) {
      if (corrected) text = *corrected;
      break;
    }
    if (corrected) {
      // The rebuilt text can put new words next to an earlier marker, so one that was declined
      // before may now be accepted.
      text = *corrected;
      position = 0;
    } else {
      position = end;
    }
  }
  return text;
}

std::string apply(std::string_view text) { return unicode::toUtf8(SelfCorrection::apply(unicode::fromUtf8(text))); }

}  // namespace tovik::SelfCorrection
