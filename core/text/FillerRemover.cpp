#include "core/text/FillerRemover.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "core/unicode/Regex.h"
#include "core/unicode/Unicode.h"

namespace tovik::FillerRemover {

namespace {

using unicode::RegexBox;
using unicode::UnicodeString;

// Longer phrases stand before their first words: alternatives are tried in order.
constexpr std::array<std::u16string_view, 13> kLexical = {
    u"ну вот", u"ну",        u"вот",         u"короче говоря",     u"короче",     u"как бы",  u"типа",
    u"это самое", u"в общем", u"так сказать", u"собственно говоря", u"собственно", u"you know"};
constexpr std::array<std::u16string_view, 2> kInitialOnly = {u"значит", u"well"};
constexpr std::array<std::u16string_view, 1> kDelimitedOnly = {u"like"};
constexpr std::array<std::u16string_view, 15> kHesitationCore = {
    u"э+м*(?:-+э+м*)*",   u"м{2,}(?:-+м+)*", u"х+м+(?:-+х*м+)*",           u"а{3,}|а(?:-+а+)+",
    u"u{2,}m+|u+m{2,}|u+m+(?:-+u*m+)+", u"u+h+m*(?:-+u*h+m*)*", u"e+r+m+", u"h+m+(?:-+h*m+)*",
    u"m+h+m+",            u"ä+h+m*(?:-+ä*h+m*)*", u"ö+h+m*", u"e+u+h+", u"e{2,}h+|e+h{2,}", u"h+u+m{2,}",
    u"m{3,}"};
constexpr std::array<std::u16string_view, 2> kAmbiguous = {u"um", u"h+e+u+"};

template <class... Lists>
UnicodeString alt(const Lists&... lists) {
  UnicodeString out;
  auto add = [&out](const auto& list) {
    for (std::u16string_view word : list) {
      UnicodeString escaped = unicode::escapeLiteral(UnicodeString(word.data(), static_cast<std::int32_t>(word.size())));
      // A space is escaped to "\ "; every space between words may be any white-space run.
      escaped.findAndReplace(UnicodeString(u"\\ "), UnicodeString(u"\\s+"));
      if (!out.isEmpty()) out += u'|';
      out += escaped;
    }
  };
  (add(lists), ...);
  return out;
}

bool escapedOrSpecial(char16_t c) { return c < 0x80 && !((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')); }

template <std::size_t... N>
UnicodeString joinFragments(const std::array<std::u16string_view, N>&... lists) {
  UnicodeString out;
  auto add = [&out](const auto& list) {
    for (std::u16string_view fragment : list) {
      if (!out.isEmpty()) out += u'|';
      out.append(fragment.data(), static_cast<std::int32_t>(fragment.size()));
    }
  };
  (add(lists), ...);
  return out;
}

std::shared_ptr<const RegexBox> compileFixed(const UnicodeString& pattern) {
  std::u16string text(pattern.getBuffer(), static_cast<std::size_t>(pattern.length()));
  return RegexBox::fixed(text, UREGEX_CASE_INSENSITIVE);
}

// The scalars a filler between commas can begin with: the first letter of every word and of
// every top-level alternative of every hesitation fragment.
template <std::size_t... N>
UnicodeString firstLetters(const std::array<std::u16string_view, N>&... lists) {
  UnicodeString set;
  auto add = [&set](const auto& list) {
    for (std::u16string_view item : list) {
      int depth = 0;
      bool atStart = true;
      for (char16_t c : item) {
        if (atStart) {
          if (escapedOrSpecial(c)) std::abort();  // every alternative starts with a letter
          set += c;
          atStart = false;
        }
        if (c == u'(') ++depth;
        if (c == u')') --depth;
        if (c == u'|' && depth == 0) atStart = true;
      }
    }
  };
  (add(lists), ...);
  return set;
}

// Not followed by a letter, a number, an apostrophe or a hyphen: the filler is a whole word.
UnicodeString wordEnd() { return UnicodeString(u"(?![\\p{L}\\p{N}'’-])"); }

// One filler of a sentence start with its word-end guard. `firstOfH`, when given, guards the
// hesitations: one look-ahead on the first letter spares a filler word the twenty-odd
// hesitation alternatives that come before the words (it must hold every letter H can begin
// with, so it changes no match).
UnicodeString startFiller(const UnicodeString& h, const UnicodeString& firstOfH) {
  const UnicodeString hesitation =
      firstOfH.isEmpty() ? h : UnicodeString(u"(?=[") + firstOfH + u"])(?:" + h + u")";
  return UnicodeString(u"(?:") + hesitation + u"|м|" + alt(kLexical, kInitialOnly) + u")" + wordEnd();
}

// At a sentence start, fillers separated by white space or by commas, up to the last filler a
// comma follows, with the white space after that comma; group 1 is what stays of the start.
//
// Written as runs of fillers between commas so that nothing can backtrack: a run takes every
// filler the white space lets it (atomic: a filler phrase and its first word end the run in
// the same place), must end at a comma, and the runs repeat possessively. That ends the match
// where the plain form, fillers each with an optional comma repeated and then one filler and
// a comma, ends it (after the furthest filler that a comma follows) without trying the
// exponentially many ways a run of fillers splits into «ну вот» or «ну» and «вот», or its
// white space into «\s*» and «\s+».
UnicodeString leadingFillersPattern(const UnicodeString& filler) {
  const UnicodeString run = UnicodeString(u"(?>") + filler + u"(?:\\s+" + filler + u")*)";
  return UnicodeString(u"(^|[.!?…]\\s+)") + run + u"\\s*,(?:\\s+" + run + u"\\s*,)*+\\s*";
}

struct Rules {
  std::shared_ptr<const RegexBox> leadingFillers;
  std::shared_ptr<const RegexBox> leadingHesitation;
  std::shared_ptr<const RegexBox> commaEnclosed;
  std::shared_ptr<const RegexBox> beforeCorrectionMarker;
  std::shared_ptr<const RegexBox> trailingFiller;
  std::shared_ptr<const RegexBox> hesitationAnywhere;

  // `firstOfD`, when given, guards the comma rules: a look-ahead on the first letter lets the
  // matcher skip the long alternation at the many commas no filler follows. It must hold
  // every letter D can begin with; a test compares the rules with and without it, and with
  // it the hesitations of a sentence start are guarded by `firstOfH` likewise.
  Rules(const UnicodeString& h, const UnicodeString& firstOfH, const UnicodeString& firstOfD) {
    const UnicodeString b = wordEnd();
    const UnicodeString guard = firstOfD.isEmpty() ? UnicodeString() : UnicodeString(u"(?=[") + firstOfD + u"])";
    const UnicodeString s(u"(^|[.!?…]\\s+)(?:");
    const UnicodeString d = UnicodeString(u"(?:") + h + u"|м|" + alt(kLexical, kDelimitedOnly) + u")";
    leadingFillers = compileFixed(leadingFillersPattern(startFiller(h, firstOfH)));
    leadingHesitation = compileFixed(s + h + u")" + b + u"(?:\\s*[.!?…,])+\\s*");
    const UnicodeString comma = UnicodeString(u",\\s*") + guard;
    commaEnclosed = compileFixed(comma + d + b + u"\\s*,\\s*");
    beforeCorrectionMarker =
        compileFixed(comma + d + b + u"\\s*,\\s*(?=(?:нет|вернее|точнее|i mean|no,?\\s+wait)\\s*,)");
    trailingFiller = compileFixed(comma + d + b + u"\\s*(?=[.!?…]|$)");
    hesitationAnywhere =
        compileFixed(UnicodeString(u"(?<![\\p{L}\\p{N}'’-])(?<!\\p{N}\\s{0,2})(?:") + h + u")" + b + u"\\s*");
  }
};

UnicodeString firstOfH(bool keepUm) {
  return keepUm ? firstLetters(kHesitationCore) : firstLetters(kHesitationCore, kAmbiguous);
}

UnicodeString firstOfD(bool keepUm) {
  UnicodeString letters = firstLetters(kHesitationCore, kLexical, kDelimitedOnly) + u"м";
  if (!keepUm) letters += firstLetters(kAmbiguous);
  return letters;
}

UnicodeString hesitations(bool keepUm) {
  return keepUm ? joinFragments(kHesitationCore) : joinFragments(kHesitationCore, kAmbiguous);
}

const Rules& ruleSet(bool keepUm, bool guarded) {
  static const Rules all(hesitations(false), firstOfH(false), firstOfD(false));
  static const Rules keepingUm(hesitations(true), firstOfH(true), firstOfD(true));
  if (guarded) return keepUm ? keepingUm : all;
  static const Rules allUnguarded(hesitations(false), UnicodeString(), UnicodeString());
  static const Rules keepingUmUnguarded(hesitations(true), UnicodeString(), UnicodeString());
  return keepUm ? keepingUmUnguarded : allUnguarded;
}

UnicodeString replaceWith(const RegexBox& box, const UnicodeString& text, const UnicodeString& replacement) {
  return unicode::replaceAll(box, text, [&](const icu::RegexMatcher&) { return replacement; });
}

UnicodeString keepGroup1(const RegexBox& box, const UnicodeString& text) {
  return unicode::replaceAll(box, text, [](const icu::RegexMatcher& m) { return unicode::group(m, 1); });
}

UnicodeString applyRules(const Rules& r, const UnicodeString& input) {
  UnicodeString text = input;
  for (int pass = 0; pass < 3; ++pass) {
    const UnicodeString before = text;
    text = keepGroup1(*r.leadingFillers, text);
    text = keepGroup1(*r.leadingHesitation, text);
    text = replaceWith(*r.beforeCorrectionMarker, text, UnicodeString(u", "));
    text = replaceWith(*r.commaEnclosed, text, UnicodeString(u" "));
    text = replaceWith(*r.trailingFiller, text, UnicodeString());
    text = replaceWith(*r.hesitationAnywhere, text, UnicodeString());
    if (text == before) break;
  }
  return text;
}

bool keepsUm(const std::vector<std::string>& languages) {
  return std::any_of(languages.begin(), languages.end(),
                     [](const std::string& code) { return code == "de" || code == "pt"; });
}

}  // namespace

UnicodeString apply(const UnicodeString& input, const std::vector<std::string>& languages) {
  return applyRules(ruleSet(keepsUm(languages), true), input);
}

UnicodeString removeLeadingFillers(const UnicodeString& text, const std::vector<std::string>& languages) {
  return keepGroup1(*ruleSet(keepsUm(languages), true).leadingFillers, text);
}

UnicodeString sentenceStartFiller(const std::vector<std::string>& languages) {
  return startFiller(hesitations(keepsUm(languages)), UnicodeString());
}

UnicodeString applyUnguarded(const UnicodeString& input, const std::vector<std::string>& languages) {
  return applyRules(ruleSet(keepsUm(languages), false), input);
}

std::string apply(std::string_view text, const std::vector<std::string>& languages) {
  return unicode::toUtf8(FillerRemover::apply(unicode::fromUtf8(text), languages));
}

}  // namespace tovik::FillerRemover
