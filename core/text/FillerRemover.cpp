#include "core/text/FillerRemover.h"

#include <algorithm>
#include <array>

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

struct Rules {
  std::shared_ptr<const RegexBox> leadingFillers;
  std::shared_ptr<const RegexBox> leadingHesitation;
  std::shared_ptr<const RegexBox> commaEnclosed;
  std::shared_ptr<const RegexBox> beforeCorrectionMarker;
  std::shared_ptr<const RegexBox> trailingFiller;
  std::shared_ptr<const RegexBox> hesitationAnywhere;

  explicit Rules(const UnicodeString& h) {
    const UnicodeString b(u"(?![\\p{L}\\p{N}'’-])");
    const UnicodeString s(u"(^|[.!?…]\\s+)(?:");
    const UnicodeString a = UnicodeString(u"(?:") + h + u"|м|" + alt(kLexical, kInitialOnly) + u")";
    const UnicodeString d = UnicodeString(u"(?:") + h + u"|м|" + alt(kLexical, kDelimitedOnly) + u")";
    leadingFillers = compileFixed(s + a + b + u"\\s*,?\\s+)*" + a + b + u"\\s*,\\s*");
    leadingHesitation = compileFixed(s + h + u")" + b + u"(?:\\s*[.!?…,])+\\s*");
    commaEnclosed = compileFixed(UnicodeString(u",\\s*") + d + b + u"\\s*,\\s*");
    beforeCorrectionMarker =
        compileFixed(UnicodeString(u",\\s*") + d + b + u"\\s*,\\s*(?=(?:нет|вернее|точнее|i mean|no,?\\s+wait)\\s*,)");
    trailingFiller = compileFixed(UnicodeString(u",\\s*") + d + b + u"\\s*(?=[.!?…]|$)");
    hesitationAnywhere =
        compileFixed(UnicodeString(u"(?<![\\p{L}\\p{N}'’-])(?<!\\p{N}\\s{0,2})(?:") + h + u")" + b + u"\\s*");
  }
};

const Rules& rules() {
  static const Rules value(joinFragments(kHesitationCore, kAmbiguous));
  return value;
}

const Rules& rulesKeepingUm() {
  static const Rules value(joinFragments(kHesitationCore));
  return value;
}

UnicodeString replaceWith(const RegexBox& box, const UnicodeString& text, const UnicodeString& replacement) {
  return unicode::replaceAll(box, text, [&](const icu::RegexMatcher&) { return replacement; });
}

UnicodeString keepGroup1(const RegexBox& box, const UnicodeString& text) {
  return unicode::replaceAll(box, text, [](const icu::RegexMatcher& m) { return unicode::group(m, 1); });
}

}  // namespace

UnicodeString apply(const UnicodeString& input, const std::vector<std::string>& languages) {
  const bool keepUm = std::any_of(languages.begin(), languages.end(),
                                  [](const std::string& code) { return code == "de" || code == "pt"; });
  const Rules& r = keepUm ? rulesKeepingUm() : rules();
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

std::string apply(std::string_view text, const std::vector<std::string>& languages) {
  return unicode::toUtf8(FillerRemover::apply(unicode::fromUtf8(text), languages));
}

}  // namespace tovik::FillerRemover
