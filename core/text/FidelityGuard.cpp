/*
 * Compares a candidate text with its source in stages and returns the first ground for rejection,
 * or acceptance. The source first passes through the vocabulary replacer, so the comparison is
 * with the replaced text. The checks run from whole-text ones (emptiness, reply-like openings,
 * length) to word ones (edit distance, added words), and the word checks share the tokens made by
 * tokenize. Tokens, allowed terms and the fixed word lists must all be in that same normal form,
 * because they are matched by plain string equality. The constructor fills the allowed terms, and
 * evaluate only reads them.
 */
#include "core/text/FidelityGuard.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstddef>
#include <unordered_map>

#include "core/support/LogLine.h"
#include "core/unicode/Unicode.h"

namespace tovik {

namespace {

using unicode::UnicodeString;

// Judges a whole grapheme by its first scalar, so a letter followed by combining marks counts as a
// letter. A negative scalar is refused before the property lookups.
bool isWordCharacter(const UnicodeString& character) {
  const UChar32 c = unicode::firstScalar(character);
  return c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                    u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE);
}

// Splits into graphemes so that lengths and shared openings are counted in characters; in UTF-8
// bytes each Cyrillic letter would count twice.
std::vector<UnicodeString> charactersOf(const std::string& token) { return unicode::graphemes(unicode::fromUtf8(token)); }

// A candidate token that only changes the ending of a source token («тестов» for «тесты»):
// both at least 4 characters, sharing a leading run of at least 4 characters and 60 % of the
// shorter one.
bool sharesStem(const std::vector<UnicodeString>& a, const std::vector<UnicodeString>& b) {
  const std::size_t shorter = std::min(a.size(), b.size());
  if (shorter < 4) return false;
  std::size_t common = 0;
  while (common < shorter && a[common] == b[common]) ++common;
  // «тестов» and «тесты» share «тест»: 4 characters against a shorter length of 5, where 3 would
  // meet the 60 %, so the minimum of 4 decides. From a shorter length of 7 the share decides: 60 %
  // is 4.2, so 5 common characters are needed.
  return common >= 4 && static_cast<double>(common) >= 0.6 * static_cast<double>(shorter);
}

// Lets "12" through as an unreported change but not "125". An empty list would pass too, though
// tokenize yields no empty token.
bool isShortNumber(const std::vector<UnicodeString>& characters) {
  return characters.size() < 3 && std::all_of(characters.begin(), characters.end(), unicode::isNumber);
}

// Unlike tokenize this keeps «ё» and all punctuation, as the openings it is matched against
// contain spaces and apostrophes.
UnicodeString comparable(std::string_view text) { return unicode::nfc(unicode::lowercased(unicode::fromUtf8(text))); }

std::unordered_map<std::string, int> countsOf(const std::vector<std::string>& tokens) {
  std::unordered_map<std::string, int> counts;
  for (const std::string& token : tokens) ++counts[token];
  return counts;
}

}  // namespace

std::string FidelityGuard::Reason::description() const {
  switch (kind) {
    case Kind::lengthRatio:
      return "length ratio " + logline::fixed(value, 2) + " out of range";
    case Kind::lowSimilarity:
      return "word similarity " + logline::fixed(value, 2) + " too low";
    case Kind::newWords: {
      std::string text = "new content words: ";
      for (std::size_t i = 0; i < words.size(); ++i) text += (i > 0 ? ", " : "") + words[i];
      return text;
    }
    case Kind::empty:
      return "empty output";
    case Kind::assistantAnswer:
      return "looks like an assistant answer";
  }
  return {};
}

// Every kind but newWords falls through to description(), so a new kind that carries dictated text
// needs its own branch here to keep that text out of the logs.
std::string FidelityGuard::Reason::logDescription() const {
  if (kind == Kind::newWords) return "new content words \u00d7" + std::to_string(words.size());
  return description();
}

std::optional<std::string> FidelityGuard::Verdict::reason() const {
  if (!rejection_) return std::nullopt;
  return rejection_->description();
}

// Entries are matched against tokens, so they must be written as tokenize leaves them: lower-case,
// composed, «е» for «ё», and without apostrophes or spaces.
const std::unordered_set<std::string>& FidelityGuard::stopWords() {
  static const std::unordered_set<std::string> words{
      "и",   "а",   "но",  "в",  "во", "на", "с",  "со",  "к",   "ко", "по", "за", "из", "у",
      "о",   "об",  "от",  "до", "для", "же", "ли", "бы",  "то",  "что", "как", "это", "the", "a",
      "an",  "to",  "of",  "in", "on", "at", "and", "or", "is", "are", "be", "it", "that"};
  return words;
}

// newContentWords looks here before the stop words and the allowed terms, so a vocabulary entry
// that contains a negation does not exempt it.
const std::unordered_set<std::string>& FidelityGuard::criticalWords() {
  static const std::unordered_set<std::string> words{"не",  "ни", "нет",   "никогда", "нельзя",
                                                     "not", "no", "never", "dont",    "cannot"};
  return words;
}

// Matched as raw beginnings, with no word boundary needed: "вот исправленн" covers «вот
// исправленный» and «вот исправленная» alike. The entries are not normalised when compared, so
// they must be stored lower-case and composed.
const std::vector<std::string>& FidelityGuard::answerPrefixes() {
  static const std::vector<std::string> prefixes{
      "конечно",   "разумеется",     "вот исправленн", "вот очищенн",   "вот текст",  "вот ваш",
      "вот твой",  "исправленный текст", "очищенный текст", "я не могу", "к сожалению", "извините",
      "sure",      "certainly",      "of course",      "here is",       "here's",     "here are",
      "cleaned text", "corrected text", "as an ai",     "i can't",       "i cannot",   "sorry"};
  return prefixes;
}

FidelityGuard::FidelityGuard(Config config, const Vocabulary& vocabulary)
    : config_(config), replacer_(vocabulary) {
  // Terms are admitted word by word: an entry "pull request" allows "pull" and "request"
  // separately, wherever they stand in a candidate.
  const auto allow = [this](const std::string& text) {
    for (std::string& token : tokenize(text)) allowedTerms_.insert(std::move(token));
  };
  for (const VocabularyEntry& entry : vocabulary.entries) {
    allow(entry.canonical);
    for (const std::string& alias : entry.aliases) allow(alias);
  }
}

std::vector<std::string> FidelityGuard::tokenize(std::string_view text) {
  // Composed, so that words compare under canonical equivalence: a model or the field may
  // hand back «й» as «и» with a combining breve.
  UnicodeString lowered = unicode::nfc(unicode::lowercased(unicode::fromUtf8(text)));
  // Has to follow the composition, which first joins «е» and a combining diaeresis into the single
  // «ё» searched for here.
  lowered.findAndReplace(UnicodeString(u"ё"), UnicodeString(u"е"));
  std::vector<std::string> tokens;
  UnicodeString current;
  for (const UnicodeString& character : unicode::graphemes(lowered)) {
    if (isWordCharacter(character)) {
      current += character;
    } else if (!current.isEmpty()) {
      tokens.push_back(unicode::toUtf8(current));
      current.remove();
    }
  }
  // A word that runs to the end of the text has no separator after it to close it.
  if (!current.isEmpty()) tokens.push_back(unicode::toUtf8(current));
  return tokens;
}

// Levenshtein distance over whole words, kept in two rows instead of a full table. «мы идем домой»
// against «мы домой» needs one deletion, so 1 − 1/3 ≈ 0.67. Two words swapped cost two
// substitutions and give 0, which is how word order counts.
double FidelityGuard::wordSimilarity(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  std::vector<std::size_t> previous(b.size() + 1);
  std::vector<std::size_t> row(b.size() + 1);
  // The row for an empty left side: reaching the first j words of b takes j insertions.
  for (std::size_t j = 0; j <= b.size(); ++j) previous[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
      row[j] = std::min({previous[j] + 1, row[j - 1] + 1, substitution});
    }
    std::swap(previous, row);
  }
  // After the last swap the finished row is in `previous`, and `row` holds the one before it. The
  // distance cannot exceed the longer length, so the result stays between 0 and 1.
  const double distance = static_cast<double>(previous[b.size()]);
  return 1.0 - distance / static_cast<double>(std::max(a.size(), b.size()));
}

std::vector<std::string> FidelityGuard::newContentWords(const std::vector<std::string>& source,
                                                        const std::vector<std::string>& candidate,
                                                        const std::unordered_set<std::string>& allowed) {
  const std::unordered_map<std::string, int> sourceCounts = countsOf(source);
  const std::unordered_map<std::string, int> candidateCounts = countsOf(candidate);
  std::vector<std::vector<UnicodeString>> sourceCharacters;
  // Splits each distinct source token once, ahead of the loop, as every candidate token that gets
  // as far as the stem test is compared with this list.
  for (const auto& [token, count] : sourceCounts) sourceCharacters.push_back(charactersOf(token));

  std::unordered_set<std::string> seen;
  std::vector<std::string> result;
  for (const std::string& token : candidate) {
    // A negation is compared by count: one more «не» turns the meaning round even when the
    // source already has one.
    if (criticalWords().contains(token)) {
      const auto inSource = sourceCounts.find(token);
      const int sourceCount = inSource == sourceCounts.end() ? 0 : inSource->second;
      // With one «не» in the source and two in the candidate, 2 > 1 reports the word, and `seen`
      // keeps the second occurrence from reporting it again.
      if (candidateCounts.at(token) > sourceCount && seen.insert(token).second) result.push_back(token);
      continue;
    }
    // The insertion marks a token as handled even if a later test exempts it, so repeats skip the
    // costlier stem comparison.
    if (sourceCounts.contains(token) || !seen.insert(token).second) continue;
    if (stopWords().contains(token) || allowed.contains(token)) continue;
    const std::vector<UnicodeString> characters = charactersOf(token);
    if (isShortNumber(characters)) continue;
    if (std::any_of(sourceCharacters.begin(), sourceCharacters.end(),
                    [&](const std::vector<UnicodeString>& s) { return sharesStem(characters, s); })) {
      continue;
    }
    result.push_back(token);
  }
  return result;
}

bool FidelityGuard::looksLikeAssistantAnswer(std::string_view candidate, std::string_view source) {
  constexpr std::string_view fence = "```";
  // A fence already present in the source is no sign of a reply, so it is held against the
  // candidate only when the source has none.
  if (candidate.find(fence) != std::string_view::npos && source.find(fence) == std::string_view::npos) return true;
  const UnicodeString loweredCandidate = comparable(candidate);
  const UnicodeString loweredSource = comparable(source);
  for (const std::string& prefix : answerPrefixes()) {
    const UnicodeString opening = unicode::fromUtf8(prefix);
    // The source is tested as well, so that dictation which itself begins with «конечно» or "sure"
    // may keep that opening.
    if (loweredCandidate.startsWith(opening) && !loweredSource.startsWith(opening)) return true;
  }
  return false;
}

FidelityGuard::Verdict FidelityGuard::evaluate(std::string_view source, std::string_view candidateText) const {
  // Both sides composed first: the replacer's aliases are composed, and what the model hands
  // back may not be.
  const UnicodeString candidate = unicode::trimmed(unicode::nfc(unicode::fromUtf8(candidateText)));
  // Tested after trimming, so a candidate of nothing but whitespace is reported as empty and not
  // as a length ratio of 0.
  if (candidate.isEmpty()) return Verdict::rejected(Reason::empty());
  const UnicodeString prepared = unicode::trimmed(replacer_.apply(unicode::nfc(unicode::fromUtf8(source))));
  const std::string candidateUtf8 = unicode::toUtf8(candidate);
  const std::string preparedUtf8 = unicode::toUtf8(prepared);

  if (looksLikeAssistantAnswer(candidateUtf8, preparedUtf8)) return Verdict::rejected(Reason::assistantAnswer());

  // Counted in graphemes. The floor of 1 avoids dividing by zero for a blank source: a candidate
  // of 5 characters then has a ratio of 5, which the default maximum of 1.3 rejects.
  const double ratio = static_cast<double>(unicode::graphemeCount(candidate)) /
                       static_cast<double>(std::max(1, unicode::graphemeCount(prepared)));
  // The limits themselves pass. With the defaults, 30 characters for 20 give 1.5 and are rejected,
  // while 10 for 20 give exactly 0.5 and go on to the word checks.
  if (ratio < config_.minLengthRatio || ratio > config_.maxLengthRatio) {
    return Verdict::rejected(Reason::lengthRatio(ratio));
  }

  const std::vector<std::string> sourceTokens = tokenize(preparedUtf8);
  const std::vector<std::string> candidateTokens = tokenize(candidateUtf8);
  // Texts without a single word, such as bare punctuation on both sides, score 1 and pass this
  // check.
  const double similarity = wordSimilarity(sourceTokens, candidateTokens);
  if (similarity < config_.minSimilarity) return Verdict::rejected(Reason::lowSimilarity(similarity));

  std::vector<std::string> added = newContentWords(sourceTokens, candidateTokens, allowedTerms_);
  const bool negation = std::any_of(added.begin(), added.end(),
                                    [](const std::string& word) { return criticalWords().contains(word); });
  // A negation rejects by itself, even where the count of added words is within the limit. The
  // size is made signed so that it compares properly with the int limit; a negative limit would
  // then reject even an empty list.
  if (negation || static_cast<std::ptrdiff_t>(added.size()) > config_.maxNewContentWords) {
    return Verdict::rejected(Reason::newWords(std::move(added)));
  }
  return Verdict::accepted();
}

}  // namespace tovik
