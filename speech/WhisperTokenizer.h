#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "speech/ResourceBundle.h"
#include "speech/TokenRanks.h"

namespace tovik::unicode {
class RegexBox;
}

namespace tovik::speech {

// Whisper's byte-level byte-pair tokenizer over the ranks file "multilingual.tiktoken", with
// the special, language and timestamp tokens and the ids the decoder suppresses. One per
// loaded model; immutable after construction except for a bounded, locked memo of merge
// results, so `encode` may run on several threads at once. Texts are UTF-8.
class WhisperTokenizer {
 public:
  static const std::array<std::string_view, 100> languageCodes;
  static constexpr std::size_t cacheLimit = 20000;

  // From the ranks file of the bundle beside the program (first form) or of `bundle`.
  // Throws WhisperTokenizerError (missing resource, malformed file) or std::system_error.
  static std::unique_ptr<WhisperTokenizer> multilingual(int numLanguages);
  static std::unique_ptr<WhisperTokenizer> multilingual(int numLanguages, const ResourceBundle& bundle);
  // `numLanguages` must not be negative (std::invalid_argument otherwise).
  WhisperTokenizer(const std::filesystem::path& ranksFile, int numLanguages);
  ~WhisperTokenizer();
  WhisperTokenizer(const WhisperTokenizer&) = delete;
  WhisperTokenizer& operator=(const WhisperTokenizer&) = delete;

  // No special tokens are produced; the whole text is always encoded.
  std::vector<int> encode(std::string_view text) const;
  // Ordinary ids only (special, timestamp, negative and unknown ids are skipped); bytes that
  // are not UTF-8 become U+FFFD.
  std::string decode(const std::vector<int>& ids) const;
  // Special ids written as their texts, unknown ones as "<|id|>".
  std::string decodeWithSpecials(const std::vector<int>& ids) const;

  std::optional<int> specialToken(std::string_view text) const;
  std::optional<int> languageToken(std::string_view code) const;
  std::optional<std::string_view> languageCode(int token) const;
  std::vector<int> sotSequence(std::string_view language, bool withoutTimestamps) const;
  std::vector<int> allLanguageTokens() const;

  int numLanguages() const { return numLanguages_; }
  int baseVocabularySize() const { return baseVocabularySize_; }
  int eot() const { return eot_; }
  int sot() const { return sot_; }
  int translate() const { return translate_; }
  int transcribe() const { return transcribe_; }
  int sotLM() const { return sotLM_; }
  int sotPrev() const { return sotPrev_; }
  int noSpeech() const { return noSpeech_; }
  int noTimestamps() const { return noTimestamps_; }
  int timestampBegin() const { return timestampBegin_; }
  int vocabularySize() const { return vocabularySize_; }
  const std::vector<int>& nonSpeechTokens() const { return nonSpeechTokens_; }
  // How many merge results are memoised (at most cacheLimit).
  std::size_t cachedPieceCount() const;

 private:
  std::vector<int> encodeWith(std::string_view text, bool useCache) const;
  std::string decodeRun(const std::vector<int>& ids, std::size_t from, std::size_t to) const;
  void buildSpecials();
  void buildNonSpeechTokens();

  TokenRanks table_;
  std::shared_ptr<const unicode::RegexBox> regex_;
  std::unordered_map<std::string, int> specialByName_;
  std::unordered_map<int, std::string> specialByID_;
  mutable std::mutex cacheLock_;
  mutable std::unordered_map<std::string, std::vector<int>> bpeCache_;
  int numLanguages_ = 0;
  int baseVocabularySize_ = 0;
  int eot_ = 0, sot_ = 0, translate_ = 0, transcribe_ = 0, sotLM_ = 0, sotPrev_ = 0, noSpeech_ = 0,
      noTimestamps_ = 0, timestampBegin_ = 0;
  int vocabularySize_ = 0;
  std::vector<int> nonSpeechTokens_;
};

// Byte-pair merging of one piece: from single bytes, the lowest-ranked adjacent pair (the
// leftmost of equal ranks) is merged until no pair is a token. Every single byte must be a
// token of `ranks` (parseTokenRanks checks it).
std::vector<int> bytePairEncode(std::string_view piece, const RankMap& ranks);

}  // namespace tovik::speech
