#pragma once

// The transcriber's prompts: the vocabulary sentence (or a custom prompt) encoded for each
// candidate language under a token budget, with a small cache so that a repeated dictation
// with the same vocabulary, language and options costs one lookup. Used on the transcriber's
// executor only.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "speech/WhisperTokenizer.h"

namespace tovik::speech {

class PromptBuilder {
 public:
  struct Settings {
    bool useVocabularyPrompt = true;
    int maxPromptTokens = 223;  // 0 or less: no vocabulary prompt
    bool prioritizePromptTerms = true;
    std::optional<std::string> customPrompt;  // replaces the vocabulary prompt; no budget
  };
  struct Prompts {
    std::vector<int> fallback;                             // common to every language
    std::map<std::string, std::vector<int>> byLanguage;  // per candidate, when detecting
    bool operator==(const Prompts&) const = default;
  };
  // At this many entries the cache is emptied before the next one is stored.
  static constexpr std::size_t cacheCapacity = 16;

  explicit PromptBuilder(Settings settings) : settings_(std::move(settings)) {}

  Prompts prompts(const std::vector<std::string>& vocabulary, const std::optional<std::string>& requested,
                  const std::vector<std::string>& candidates, const WhisperTokenizer& tokenizer);
  std::vector<int> promptTokens(const std::vector<std::string>& vocabulary, const std::optional<std::string>& language,
                                const WhisperTokenizer& tokenizer);
  // The longest prefix of the (ordered) terms whose sentence fits the budget, encoded.
  std::vector<int> cachedPromptTokens(const std::vector<std::string>& terms, const std::optional<std::string>& language,
                                      const WhisperTokenizer& tokenizer);

  std::size_t cacheSize() const { return cache_.size(); }
  bool isCached(const std::vector<std::string>& terms, const std::optional<std::string>& language) const {
    return cache_.contains(cacheKey(terms, language));
  }

 private:
  std::string cacheKey(const std::vector<std::string>& terms, const std::optional<std::string>& language) const;

  Settings settings_;
  std::map<std::string, std::vector<int>> cache_;
};

}  // namespace tovik::speech
