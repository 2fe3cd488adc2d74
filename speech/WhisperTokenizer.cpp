/*
 * Converts text to token ids and back. Encoding splits text with a regular expression, looks each
 * piece up whole in the rank table, and merges the bytes of the other pieces by rank; decoding
 * joins the bytes behind the ids. Special tokens take the ids directly after the table's, in a
 * fixed order that the language lookups compute with. Once constructed, the tokenizer changes only
 * its cache of merged pieces, which a lock guards.
 */
#include "speech/WhisperTokenizer.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>
#include <stdexcept>

#include "core/unicode/Regex.h"
#include "core/unicode/Unicode.h"

namespace tovik::speech {

namespace {

// Alternatives are tried from left to right, and a single space stays with the word after it:
// "it's  ok" with two spaces splits into "it", "'s", " " and " ok". The lookahead makes a run of
// spaces give up its last one to the next word.
constexpr std::u16string_view pretokenizerPattern =
    uR"('s|'t|'re|'ve|'m|'ll|'d| ?\p{L}+| ?\p{N}+| ?[^\s\p{L}\p{N}]+|\s+(?!\S)|\s+)";

constexpr std::string_view ranksName = "multilingual.tiktoken";

}  // namespace

// The order is part of the id layout: the code at index i has the id sot_ + 1 + i, so "ru" at
// index 4 is sot_ + 5. Moving an entry would change the meaning of ids.
const std::array<std::string_view, 100> WhisperTokenizer::languageCodes = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar",  "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th",  "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn",  "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km",  "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps",  "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su", "yue"};

// Starts from single bytes and keeps joining the adjacent pair of lowest rank until no pair is a
// token. With a=0, b=1, c=2, bc=4, ab=5 and no "abc", the piece "abc" has pair ranks 5 and 4; "bc"
// is joined first, then "a" with "bc" is no token, so the result is 0, 4.
std::vector<int> bytePairEncode(std::string_view piece, const RankMap& ranks) {
  if (const auto whole = ranks.find(piece); whole != ranks.end()) return {whole->second};
  // Must come before pairRank is sized: size() - 1 would wrap around for an empty piece.
  if (piece.empty()) return {};
  // Part i is piece[bounds[i], bounds[i + 1]); pairRank[i] is the rank of parts i and i + 1
  // joined, or INT_MAX when that is no token.
  std::vector<std::size_t> bounds(piece.size() + 1);
  for (std::size_t i = 0; i < bounds.size(); ++i) bounds[i] = i;
  const auto rankOf = [&](std::size_t i) {
    const auto it = ranks.find(piece.substr(bounds[i], bounds[i + 2] - bounds[i]));
    return it == ranks.end() ? INT_MAX : it->second;
  };
  std::vector<int> pairRank(piece.size() - 1);
  for (std::size_t i = 0; i < pairRank.size(); ++i) pairRank[i] = rankOf(i);
  while (!pairRank.empty()) {
    // min_element returns the first minimum, so when the same pair occurs twice the left one is
    // joined first.
    const auto best = static_cast<std::size_t>(std::min_element(pairRank.begin(), pairRank.end()) - pairRank.begin());
    if (pairRank[best] == INT_MAX) break;
    // Removing the boundary between parts best and best + 1 joins them. This has to precede the
    // rankOf calls, which read the new bounds; only the pairs on either side of the joined part
    // change rank.
    bounds.erase(bounds.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    pairRank.erase(pairRank.begin() + static_cast<std::ptrdiff_t>(best));
    if (best < pairRank.size()) pairRank[best] = rankOf(best);
    if (best > 0) pairRank[best - 1] = rankOf(best - 1);
  }
  std::vector<int> ids;
  ids.reserve(bounds.size() - 1);
  // A joined part has an entry because it was joined on finding its rank; a single byte left over
  // needs an entry of its own in the table.
  for (std::size_t i = 0; i + 1 < bounds.size(); ++i)
    ids.push_back(ranks.find(piece.substr(bounds[i], bounds[i + 1] - bounds[i]))->second);
  return ids;
}

std::unique_ptr<WhisperTokenizer> WhisperTokenizer::multilingual(int numLanguages) {
  const auto& bundle = ResourceBundle::module();
  if (!bundle) throw WhisperTokenizerError::missingResource(std::string(ResourceBundle::folderName));
  return multilingual(numLanguages, *bundle);
}

std::unique_ptr<WhisperTokenizer> WhisperTokenizer::multilingual(int numLanguages, const ResourceBundle& bundle) {
  const auto file = bundle.resource("multilingual", "tiktoken");
  if (!file) throw WhisperTokenizerError::missingResource(std::string(ranksName));
  return std::make_unique<WhisperTokenizer>(*file, numLanguages);
}

WhisperTokenizer::WhisperTokenizer(const std::filesystem::path& ranksFile, int numLanguages)
    : table_(parseTokenRanks(readResourceFile(ranksFile))),
      regex_(unicode::RegexBox::fixed(pretokenizerPattern)),
      numLanguages_(numLanguages),
      baseVocabularySize_(static_cast<int>(table_.bytesByID.size())) {
  if (numLanguages < 0) throw std::invalid_argument("a tokenizer needs a language count of at least 0");
  buildSpecials();
  buildNonSpeechTokens();
}

WhisperTokenizer::~WhisperTokenizer() = default;

// With B table entries and L languages (at most 100), the end-of-text token is B, the start token
// B + 1, the languages B + 2 to B + 1 + L, then six control tokens and 1501 timestamps. That makes
// B + L + 1509 ids in total.
void WhisperTokenizer::buildSpecials() {
  const int languages = std::min(100, numLanguages_);
  std::vector<std::string> names = {"<|endoftext|>", "<|startoftranscript|>"};
  for (int i = 0; i < languages; ++i)
    names.push_back("<|" + std::string(languageCodes[static_cast<std::size_t>(i)]) + "|>");
  for (const char* name : {"<|translate|>", "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>",
                           "<|notimestamps|>"})
    names.emplace_back(name);
  // Timestamps run from 0.00 to 30.00 in steps of 0.02 with consecutive ids, so "<|1.00|>" is
  // timestampBegin_ + 50.
  for (int i = 0; i <= 1500; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "<|%.2f|>", i * 0.02);
    names.emplace_back(text);
  }
  int id = baseVocabularySize_;
  for (auto& name : names) {
    // The name is copied into this map before the next line moves it away; in the other order the
    // key would be taken from a moved-from string.
    specialByName_.emplace(name, id);
    specialByID_.emplace(id, std::move(name));
    ++id;
  }
  vocabularySize_ = id;
  eot_ = specialByName_.at("<|endoftext|>");
  sot_ = specialByName_.at("<|startoftranscript|>");
  translate_ = specialByName_.at("<|translate|>");
  transcribe_ = specialByName_.at("<|transcribe|>");
  sotLM_ = specialByName_.at("<|startoflm|>");
  sotPrev_ = specialByName_.at("<|startofprev|>");
  noSpeech_ = specialByName_.at("<|nospeech|>");
  noTimestamps_ = specialByName_.at("<|notimestamps|>");
  timestampBegin_ = specialByName_.at("<|0.00|>");
}

void WhisperTokenizer::buildNonSpeechTokens() {
  // The bare hyphen and apostrophe are not among the candidates below. Just their forms after a
  // space go in, so those inside a word stay out of the set.
  std::set<int> ids = {encodeWith(" -", false).front(), encodeWith(" '", false).front()};
  const std::vector<std::string_view> candidates = {
      "\"", "#", "(", ")", "*", "+", "/", ":", ";", "<", "=", ">", "@", "[", "\\", "]", "^", "_", "`", "{",
      "|", "}", "~", "「", "」", "『", "』",
      "<<", ">>", "<<<", ">>>", "--", "---", "-(", "-[", "('", "(\"", "((", "))", "(((", ")))", "[[", "]]",
      "{{", "}}", "♪♪", "♪♪♪"};
  const std::vector<std::string_view> musicalSigns = {"♩", "♪", "♫", "♬", "♭", "♮", "♯"};
  // Tries the text with and without a leading space. A form that takes several tokens is skipped
  // unless always is set, as its first token alone does not stand for the whole; for the musical
  // signs that first token is added anyway.
  const auto add = [&](std::string_view s, bool always) {
    for (const auto& encoded : {encodeWith(s, false), encodeWith(" " + std::string(s), false)})
      if (!encoded.empty() && (encoded.size() == 1 || always)) ids.insert(encoded.front());
  };
  for (const auto s : candidates) add(s, false);
  for (const auto s : musicalSigns) add(s, true);
  // The set has removed duplicates, and the vector comes out in ascending order.
  nonSpeechTokens_.assign(ids.begin(), ids.end());
}

std::vector<int> WhisperTokenizer::encode(std::string_view text) const { return encodeWith(text, true); }

// Special names get no special treatment: "<|endoftext|>" in the text is split and encoded like
// other characters. useCache is false while the constructor builds the non-speech set, so those
// pieces take no room in the cache.
std::vector<int> WhisperTokenizer::encodeWith(std::string_view text, bool useCache) const {
  std::vector<int> ids;
  const auto input = unicode::fromUtf8(text);
  // The pattern is linear, so the matcher runs without the work limit of the cleaner's
  // patterns: a text always encodes whole.
  UErrorCode status = U_ZERO_ERROR;
  // The matcher refers to input rather than copying it, so input must outlive it.
  std::unique_ptr<icu::RegexMatcher> matcher(regex_->value().matcher(input, status));
  if (U_FAILURE(status) || !matcher) throw std::bad_alloc();
  std::string piece;
  while (matcher->find(status) && U_SUCCESS(status)) {
    const std::int32_t start = matcher->start(status);
    const std::int32_t end = matcher->end(status);
    if (U_FAILURE(status)) break;
    // toUTF8String appends, so the previous piece has to be cleared first.
    piece.clear();
    input.tempSubString(start, end - start).toUTF8String(piece);
    if (const auto whole = table_.ranks.find(piece); whole != table_.ranks.end()) {
      ids.push_back(whole->second);
      continue;
    }
    if (useCache) {
      const std::lock_guard lock(cacheLock_);
      if (const auto hit = bpeCache_.find(piece); hit != bpeCache_.end()) {
        ids.insert(ids.end(), hit->second.begin(), hit->second.end());
        continue;
      }
    }
    // Merging runs outside the lock so that other threads are not held up. Two threads may merge
    // the same piece at once; both get the same ids, and storing them twice does no harm.
    std::vector<int> merged = bytePairEncode(piece, table_.ranks);
    ids.insert(ids.end(), merged.begin(), merged.end());
    if (useCache) {
      const std::lock_guard lock(cacheLock_);
      // A full cache takes no new pieces and evicts none; later ones are merged each time they
      // occur.
      if (bpeCache_.size() < cacheLimit) bpeCache_.insert_or_assign(piece, std::move(merged));
    }
  }
  return ids;
}

std::size_t WhisperTokenizer::cachedPieceCount() const {
  const std::lock_guard lock(cacheLock_);
  return bpeCache_.size();
}

// Joins the bytes of the whole run before converting, because one character's bytes may be spread
// over several tokens. Ids outside the table, negative or special, add nothing.
std::string WhisperTokenizer::decodeRun(const std::vector<int>& ids, std::size_t from, std::size_t to) const {
  std::string bytes;
  for (std::size_t i = from; i < to; ++i) {
    const int id = ids[i];
    if (id >= 0 && id < baseVocabularySize_) bytes += table_.bytesByID[static_cast<std::size_t>(id)];
  }
  return unicode::toUtf8(unicode::fromUtf8(bytes));
}

std::string WhisperTokenizer::decode(const std::vector<int>& ids) const { return decodeRun(ids, 0, ids.size()); }

std::string WhisperTokenizer::decodeWithSpecials(const std::vector<int>& ids) const {
  std::string text;
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] < baseVocabularySize_) continue;
    text += decodeRun(ids, runStart, i);
    const auto special = specialByID_.find(ids[i]);
    // A special id without a name is shown by number, as "<|" and "|>" around it, so it remains
    // visible in the text.
    text += special != specialByID_.end() ? special->second : "<|" + std::to_string(ids[i]) + "|>";
    runStart = i + 1;
  }
  return text + decodeRun(ids, runStart, ids.size());
}

std::optional<int> WhisperTokenizer::specialToken(std::string_view text) const {
  const auto it = specialByName_.find(std::string(text));
  if (it == specialByName_.end()) return std::nullopt;
  return it->second;
}

// Ignores case and knows just the languages this tokenizer was built with: "RU" gives sot_ + 5
// when there are at least five, otherwise nothing.
std::optional<int> WhisperTokenizer::languageToken(std::string_view code) const {
  const std::string lower = unicode::lowercased(code);
  const int languages = std::min(100, numLanguages_);
  for (int i = 0; i < languages; ++i)
    if (languageCodes[static_cast<std::size_t>(i)] == lower) return sot_ + 1 + i;
  return std::nullopt;
}

std::optional<std::string_view> WhisperTokenizer::languageCode(int token) const {
  // Inverse of languageToken: sot_ + 5 gives index 4, "ru". Ids before or after the language block
  // give nothing.
  const int i = token - sot_ - 1;
  if (i < 0 || i >= std::min(100, numLanguages_)) return std::nullopt;
  return languageCodes[static_cast<std::size_t>(i)];
}

std::vector<int> WhisperTokenizer::sotSequence(std::string_view language, bool withoutTimestamps) const {
  std::vector<int> sequence = {sot_};
  // An unknown language is left out rather than refused, which makes the sequence one token
  // shorter. For "en" without timestamps it is sot_, sot_ + 1, transcribe_, noTimestamps_.
  if (const auto token = languageToken(language)) sequence.push_back(*token);
  sequence.push_back(transcribe_);
  if (withoutTimestamps) sequence.push_back(noTimestamps_);
  return sequence;
}

std::vector<int> WhisperTokenizer::allLanguageTokens() const {
  std::vector<int> tokens;
  // Counts from 1 because sot_ itself is the start token; with no languages the list is empty.
  for (int i = 1; i <= std::min(100, numLanguages_); ++i) tokens.push_back(sot_ + i);
  return tokens;
}

}  // namespace tovik::speech
