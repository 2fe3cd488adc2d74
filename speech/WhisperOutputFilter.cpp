/*
 * Removes listed phrases from a transcript. Matching runs on normalized() copies, while cuts are
 * made in the text itself, so what stays keeps its case and punctuation. cleanDetailed drives the
 * steps in a fixed order: collapse a repeated ending, test the whole text, cut a credit glued to
 * the last sentence, cut a trailing word, then drop sentences from the end one by one. ruleOf
 * judges both the whole text and each last sentence. Apart from the shared constant phrase lists,
 * nothing is kept between calls.
 */
#include "speech/WhisperOutputFilter.h"

#include <algorithm>

#include "core/unicode/Unicode.h"
#include "speech/WhisperOutputFilterPhrases.h"

namespace tovik::speech::WhisperOutputFilter {

namespace {

using icu::UnicodeString;
using List = std::vector<UnicodeString>;

// Each of these is a single UTF-16 unit, which cleanDetailed relies on when it keeps a terminator
// by adding 1 to its offset.
bool isTerminator(const UnicodeString& character) {
  return character == u"." || character == u"!" || character == u"?" || character == u"…";
}

bool isLetterOrNumber(const UnicodeString& character) {
  return unicode::isLetter(character) || unicode::isNumber(character);
}

bool hasLetterOrNumber(const UnicodeString& text) {
  for (const auto& character : unicode::graphemes(text))
    if (isLetterOrNumber(character)) return true;
  return false;
}

UnicodeString normalized(const UnicodeString& text) {
  UnicodeString out;
  bool keptSinceSpace = false;
  for (const auto& character : unicode::graphemes(unicode::lowercased(text))) {
    if (isLetterOrNumber(character) || character == u".") {
      out.append(character);
      keptSinceSpace = true;
    } else if (keptSinceSpace) {
      out.append(u' ');
      keptSinceSpace = false;
    }
  }
  while (out.endsWith(u" ")) out.truncate(out.length() - 1);
  return unicode::nfc(out);
}

// `chars` removed from both ends (one UTF-16 unit each; every trimmed character here is one).
UnicodeString trimmedOf(const UnicodeString& text, std::u16string_view chars) {
  const auto strip = [&](char16_t c) { return chars.find(c) != std::u16string_view::npos; };
  std::int32_t start = 0;
  std::int32_t end = text.length();
  while (start < end && strip(text.charAt(start))) ++start;
  while (end > start && strip(text.charAt(end - 1))) --end;
  return UnicodeString(text, start, end - start);
}

bool contains(const List& list, const UnicodeString& text) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

bool startsWithAny(const UnicodeString& n, const List& list) {
  return std::any_of(list.begin(), list.end(), [&](const UnicodeString& p) { return n.startsWith(p); });
}

// n starts with p and p ends where a word may end.
bool startsAtWordBoundary(const UnicodeString& n, const UnicodeString& p) {
  if (!n.startsWith(p)) return false;
  if (p.isEmpty() || !isLetterOrNumber(unicode::lastGrapheme(p))) return true;
  // "untertitel" matches "untertitel von" but not "untertitelung", where a letter follows.
  const UnicodeString rest(n, p.length());
  return rest.isEmpty() || !isLetterOrNumber(unicode::firstGrapheme(rest));
}

bool startsAtWordBoundaryWithAny(const UnicodeString& n, const List& list) {
  return std::any_of(list.begin(), list.end(), [&](const UnicodeString& p) { return startsAtWordBoundary(n, p); });
}

// The order settles ties: "субтитры сделал" is a credit although the ordinary prefix "субтитры"
// fits it as well.
std::optional<Rule> ruleOf(const UnicodeString& text) {
  const Phrases& lists = phrases();
  const UnicodeString n = normalized(text);
  // Empty text and bare punctuation end here as a credit, so they are dropped without asking for a
  // voice.
  if (!hasLetterOrNumber(n)) return Rule{"noLetter", Kind::credit};
  // Lets a closing full stop pass: "Thank you." gives n = "thank you." and m = "thank you", and
  // only m is listed.
  const UnicodeString m = trimmedOf(n, u". ");
  if (contains(lists.creditExact, n) || contains(lists.creditExact, m)) return Rule{"exact", Kind::credit};
  if (contains(lists.ordinaryExact, n) || contains(lists.ordinaryExact, m)) return Rule{"exact", Kind::ordinary};
  // Prefix rules cover at most eight words, so a longer passage that merely opens with a listed
  // phrase does not match.
  if (unicode::words(n).size() > 8) return std::nullopt;
  if (startsWithAny(n, lists.creditPrefixes) || startsAtWordBoundaryWithAny(n, lists.creditPrefixesMore))
    return Rule{"prefix", Kind::credit};
  if (startsWithAny(n, lists.outroPrefixes)) return Rule{"prefix", Kind::outro};
  for (const auto& p : lists.outroPhrasesMore)
    if (startsAtWordBoundary(n, p) && !hasLetterOrNumber(UnicodeString(n, p.length())))
      return Rule{"prefix", Kind::outro};
  if (startsWithAny(n, lists.ordinaryPrefixes) || startsAtWordBoundaryWithAny(n, lists.ordinaryPrefixesMore))
    return Rule{"prefix", Kind::ordinary};
  return std::nullopt;
}

// Finds the shortest unit of one to six words that fills the end at least three times, and keeps
// its first copy. In "so bye bye bye bye" the unit is 1 and copies reaches 4, so 3 words go and
// "so bye" is left. A collapsed text is rejoined with single spaces.
UnicodeString collapsedLoop(const UnicodeString& text) {
  const auto w = unicode::words(text);
  const auto count = static_cast<std::int64_t>(w.size());
  if (count < 3) return text;
  // Case and commas do not break a loop, but a full stop stays part of the word.
  std::vector<UnicodeString> v;
  for (const auto& word : w) v.push_back(normalized(word));
  // The loop below checks (copies + 1) * u <= count first, so a is never negative.
  const auto same = [&](std::int64_t a, std::int64_t b, std::int64_t u) {
    return std::equal(v.begin() + a, v.begin() + a + u, v.begin() + b);
  };
  // Six words allow units of 1 and 2: "thank you thank you thank you" fails at 1 and collapses at
  // 2.
  for (std::int64_t u = 1; u <= std::min<std::int64_t>(count / 3, 6); ++u) {
    std::int64_t copies = 1;
    while ((copies + 1) * u <= count && same(count - (copies + 1) * u, count - u, u)) ++copies;
    if (copies >= 3)
      return unicode::joined(std::vector<UnicodeString>(w.begin(), w.end() - (copies - 1) * u), u" ");
  }
  return text;
}

// Tries tails from the longest to the shortest and cuts at the first that reads as a credit: "See
// you Subtitles by Anna" becomes "See you". A tail without a capital at its start needs the
// nickname in it, so "we added subtitles by hand" stays whole.
UnicodeString strippedGluedCredit(const UnicodeString& text) {
  const Phrases& lists = phrases();
  const auto spans = unicode::wordSpans(text);
  const auto count = static_cast<std::int64_t>(spans.size());
  if (count < 2) return text;
  const UnicodeString nickname = unicode::fromUtf8(subtitlerNickname);
  // Tails have at most eight words and leave at least one in front: 12 words start at i = 4, 9
  // words at i = 1.
  for (std::int64_t i = count < 10 ? 1 : count - 8; i < count; ++i) {
    const auto& before = spans[static_cast<std::size_t>(i - 1)];
    // After a terminator the tail is a sentence of its own, which is left to the sentence loop of
    // cleanDetailed.
    if (isTerminator(unicode::lastGrapheme(UnicodeString(text, before.first, before.second - before.first))))
      continue;
    const auto start = spans[static_cast<std::size_t>(i)].first;
    std::vector<UnicodeString> tail;
    for (std::int64_t j = i; j < count; ++j) {
      const auto& s = spans[static_cast<std::size_t>(j)];
      tail.emplace_back(text, s.first, s.second - s.first);
    }
    const UnicodeString t = normalized(unicode::joined(tail, u" "));
    const bool credit = startsWithAny(t, lists.gluedCredits) || startsAtWordBoundaryWithAny(t, lists.creditPrefixesMore);
    // The trim also takes the comma or dash before the credit, so "See you — Subtitles by Anna"
    // ends as "See you".
    if (credit && (unicode::isUppercase(unicode::firstGrapheme(tail.front())) || t.indexOf(nickname) >= 0))
      return trimmedOf(unicode::trimmed(UnicodeString(text, 0, start)), u" \t\n\r,;:—–-");
  }
  return text;
}

// White space, line ends and punctuation removed from both ends.
UnicodeString trimmedOfPunctuation(const UnicodeString& text) {
  // Has to hold the start of each character and the end of the text, n + 1 entries for n
  // characters, because characterAt(k) reads bounds[k + 1].
  const auto bounds = unicode::graphemeBoundaries(text);
  std::size_t first = 0;
  std::size_t last = bounds.size() - 1;
  const auto characterAt = [&](std::size_t k) { return UnicodeString(text, bounds[k], bounds[k + 1] - bounds[k]); };
  const auto strip = [&](std::size_t k) {
    const auto c = characterAt(k);
    return unicode::isWhiteSpace(c) || unicode::isPunctuation(c);
  };
  while (first < last && strip(first)) ++first;
  while (last > first && strip(last - 1)) --last;
  return UnicodeString(text, bounds[first], bounds[last] - bounds[first]);
}

// "We are done Subtitles." becomes "We are done". Each refusal returns the text as it came; only a
// cut returns the copy stripped of outer punctuation.
UnicodeString strippedTrailingWord(const UnicodeString& text) {
  const UnicodeString t = trimmedOfPunctuation(text);
  const auto spans = unicode::wordSpans(t);
  if (spans.size() < 2) return text;  // no white space inside t
  const auto& lastSpan = spans.back();
  const UnicodeString last(t, lastSpan.first, lastSpan.second - lastSpan.first);
  if (!contains(phrases().trailingWords, unicode::nfc(unicode::lowercased(last)))) return text;
  if (!unicode::isUppercase(unicode::firstGrapheme(last))) return text;
  // The part before the last white space, trimmed of spaces.
  const std::int32_t whiteSpace = spans[spans.size() - 2].second;
  UnicodeString before = trimmedOf(UnicodeString(t, 0, whiteSpace), u" ");
  // "Done. Subtitles" is left whole here; lastSentence splits the word off later and ruleOf
  // matches it.
  if (before.isEmpty() || isTerminator(unicode::lastGrapheme(before))) return text;
  return before;
}

// The last sentence of text: the characters after the last terminator that precedes the
// final run of terminators and white space; none for a single sentence.
struct LastSentence {
  std::int32_t terminator = -1;  // offset of the terminator before it
  UnicodeString text;
};

// "Hello. Bye bye!" gives terminator 5 and the text " Bye bye", whose leading space normalized()
// drops.
std::optional<LastSentence> lastSentence(const UnicodeString& text) {
  const auto bounds = unicode::graphemeBoundaries(text);
  const auto characterAt = [&](std::size_t k) { return UnicodeString(text, bounds[k], bounds[k + 1] - bounds[k]); };
  std::size_t e = bounds.size() - 1;  // character index just after the sentence's last character
  while (e > 0 && (isTerminator(characterAt(e - 1)) || unicode::isWhiteSpace(characterAt(e - 1)))) --e;
  if (e == 0) return std::nullopt;
  for (std::size_t k = e; k-- > 0;) {
    if (isTerminator(characterAt(k)))
      return LastSentence{bounds[k], UnicodeString(text, bounds[k + 1], bounds[e] - bounds[k + 1])};
  }
  return std::nullopt;
}

std::string code(const char* prefix, const std::string& rule) { return std::string(prefix) + rule; }

}  // namespace

std::string normalize(std::string_view text) { return unicode::toUtf8(normalized(unicode::fromUtf8(text))); }

std::optional<Rule> hallucinationRule(std::string_view text) { return ruleOf(unicode::fromUtf8(text)); }

bool isHallucination(std::string_view text) { return hallucinationRule(text).has_value(); }

std::string collapseTrailingLoop(std::string_view text) {
  const auto input = unicode::fromUtf8(text);
  const auto out = collapsedLoop(input);
  // An unchanged text goes back as the caller's own bytes, not re-encoded.
  return out == input ? std::string(text) : unicode::toUtf8(out);
}

std::string stripGluedCredit(std::string_view text) {
  const auto input = unicode::fromUtf8(text);
  const auto out = strippedGluedCredit(input);
  return out == input ? std::string(text) : unicode::toUtf8(out);
}

std::string stripTrailingWord(std::string_view text) {
  const auto input = unicode::fromUtf8(text);
  const auto out = strippedTrailingWord(input);
  return out == input ? std::string(text) : unicode::toUtf8(out);
}

Cleaned cleanDetailed(std::string_view input, const VoicingTest& hasVoice) {
  Cleaned result;
  UnicodeString text = unicode::trimmed(unicode::fromUtf8(input));
  // Comes first because it shortens the text for the later rules: "Subtitles by Anna" five times
  // over is 15 words, above ruleOf's limit, and 3 after the collapse.
  if (const auto c = collapsedLoop(text); c != text) {
    result.rules.push_back("filter.loop");
    text = c;
  }
  // Only a credit ends the clean here, with an empty text. Outros and ordinary phrases wait, since
  // the cuts below may still change what is left to judge.
  if (const auto r = ruleOf(text); r && r->kind == Kind::credit) {
    result.rules.push_back(code("filter.all.", r->rule));
    return result;
  }
  if (const auto g = strippedGluedCredit(text); g != text) {
    result.rules.push_back("filter.gluedCredit");
    text = g;
  }
  if (const auto w = strippedTrailingWord(text); w != text) {
    result.rules.push_back("filter.trailingWord");
    text = w;
  }
  // A round that does not break has removed one sentence from the end, so the text shrinks and the
  // loop ends.
  while (!text.isEmpty()) {
    if (const auto r = ruleOf(text)) {
      if (r->kind == Kind::credit) {
        result.rules.push_back(code("filter.all.", r->rule));
        text.remove();
      } else if (!hasVoice) {
        result.rules.push_back("filter.keptUnknown");
      } else if (hasVoice()) {
        result.rules.push_back("filter.keptVoiced");
      } else {
        result.rules.push_back(code("filter.all.", r->rule) + ".noVoice");
        text.remove();
      }
      // Without this break a kept text would match again in every round.
      break;
    }
    const auto sentence = lastSentence(text);
    if (!sentence) break;
    const auto r = ruleOf(sentence->text);
    // "Great talk. Thanks for watching!" becomes "Great talk.", while "Great talk. Bye." keeps its
    // ending.
    if (!r || r->kind == Kind::ordinary) break;
    result.rules.push_back(code("filter.trailingSentence.", r->rule));
    text = unicode::trimmed(UnicodeString(text, 0, sentence->terminator + 1));
  }
  result.text = unicode::toUtf8(text);
  return result;
}

std::string clean(std::string_view text, const VoicingTest& hasVoice) { return cleanDetailed(text, hasVoice).text; }

// A credit that ends an early window would sit in the middle once joined, out of reach of a clean
// that works from the end. The last window is only trimmed.
Cleaned joinWindows(const std::vector<std::string>& windows) {
  Cleaned result;
  std::vector<UnicodeString> texts;
  for (std::size_t i = 0; i < windows.size(); ++i) {
    std::string text = windows[i];
    if (i + 1 < windows.size()) {
      Cleaned cleaned = cleanDetailed(text);
      for (const auto& rule : cleaned.rules) {
        // These codes report text left in place, not a removal.
        if (rule.rfind("filter.kept", 0) == 0) continue;
        // "filter.all.exact" from the second window becomes "filter.window2.all.exact". The substr
        // relies on cleanDetailed opening every code with "filter.".
        result.rules.push_back("filter.window" + std::to_string(i + 1) + "." + rule.substr(std::string("filter.").size()));
      }
      text = std::move(cleaned.text);
    }
    const auto trimmed = unicode::trimmed(unicode::fromUtf8(text));
    if (!trimmed.isEmpty()) texts.push_back(trimmed);
  }
  result.text = unicode::toUtf8(unicode::joined(texts, u" "));
  return result;
}

// The names are views of string literals and stay valid; the entries are fresh UTF-8 copies.
std::vector<PhraseList> phraseLists() {
  const Phrases& p = phrases();
  const auto utf8 = [](const List& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(unicode::toUtf8(entry));
    return out;
  };
  return {{"creditExact", utf8(p.creditExact)},
          {"ordinaryExact", utf8(p.ordinaryExact)},
          {"creditPrefixes", utf8(p.creditPrefixes)},
          {"creditPrefixesMore", utf8(p.creditPrefixesMore)},
          {"outroPrefixes", utf8(p.outroPrefixes)},
          {"outroPhrasesMore", utf8(p.outroPhrasesMore)},
          {"ordinaryPrefixes", utf8(p.ordinaryPrefixes)},
          {"ordinaryPrefixesMore", utf8(p.ordinaryPrefixesMore)},
          {"gluedCredits", utf8(p.gluedCredits)},
          {"trailingWords", utf8(p.trailingWords)}};
}

}  // namespace tovik::speech::WhisperOutputFilter
