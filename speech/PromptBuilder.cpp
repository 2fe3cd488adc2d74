/*
 * Turns the vocabulary or a custom prompt into token lists. `prompts` makes the fallback first and
 * adds a list per candidate language only when the language is still to be detected. Vocabulary
 * lists go through `cachedPromptTokens`, which adds terms until the budget is reached. The cache
 * key leaves out the tokenizer, so one builder must serve one tokenizer.
 */
#include "speech/PromptBuilder.h"

#include <algorithm>

#include "core/unicode/Unicode.h"
#include "speech/WhisperPrompt.h"

namespace tovik::speech {

PromptBuilder::Prompts PromptBuilder::prompts(const std::vector<std::string>& vocabulary,
                                              const std::optional<std::string>& requested,
                                              const std::vector<std::string>& candidates,
                                              const WhisperTokenizer& tokenizer) {
  Prompts result;
  result.fallback = promptTokens(vocabulary, WhisperPrompt::framingLanguage(requested, candidates), tokenizer);
  // In these cases the fallback alone serves and `byLanguage` stays empty.
  if (requested || settings_.customPrompt || result.fallback.empty()) return result;
  const bool russianToo = std::find(candidates.begin(), candidates.end(), "ru") != candidates.end();
  for (const auto& candidate : candidates) {
    // When both are candidates, "en" gets the Russian framing but keeps its own map key, so "en"
    // and "ru" end with equal lists and the second is a cache hit.
    const std::string language = candidate == "en" && russianToo ? "ru" : candidate;
    result.byLanguage[candidate] = settings_.useVocabularyPrompt && !vocabulary.empty()
                                       ? cachedPromptTokens(vocabulary, language, tokenizer)
                                       : std::vector<int>{};
  }
  return result;
}

std::vector<int> PromptBuilder::promptTokens(const std::vector<std::string>& vocabulary,
                                             const std::optional<std::string>& language,
                                             const WhisperTokenizer& tokenizer) {
  if (settings_.customPrompt) {
    return tokenizer.encode(" " + unicode::toUtf8(unicode::trimmed(unicode::fromUtf8(*settings_.customPrompt))));
  }
  if (!settings_.useVocabularyPrompt || vocabulary.empty()) return {};
  return cachedPromptTokens(vocabulary, language, tokenizer);
}

std::vector<int> PromptBuilder::cachedPromptTokens(const std::vector<std::string>& terms,
                                                   const std::optional<std::string>& language,
                                                   const WhisperTokenizer& tokenizer) {
  std::string key = cacheKey(terms, language);
  if (const auto found = cache_.find(key); found != cache_.end()) return found->second;

  const auto selected =
      WhisperPrompt::selectTerms(settings_.prioritizePromptTerms ? WhisperPrompt::prioritize(terms) : terms);
  std::vector<int> tokens;
  if (settings_.maxPromptTokens > 0) {
    std::vector<std::string> accepted;
    for (const auto& term : selected) {
      accepted.push_back(term);
      // The whole sentence is encoded again for each added term, as token counts of parts need not
      // add up. With a budget of 223 and lengths of 100, 180 and 240, the list of 180 is kept; if
      // the first term is already too long, the result is empty.
      auto encoded = tokenizer.encode(WhisperPrompt::sentence(accepted, language));
      // A prefix of the ordered terms: the first that does not fit ends the selection.
      if (encoded.size() > static_cast<std::size_t>(settings_.maxPromptTokens)) break;
      tokens = std::move(encoded);
    }
  }
  if (cache_.size() >= cacheCapacity) cache_.clear();
  // Empty results are stored too, so a vocabulary that does not fit is not encoded again on each
  // call.
  cache_.emplace(std::move(key), tokens);
  return tokens;
}

// Terms "ab", "c" and "a", "bc" get different keys thanks to the separator. The order is the
// caller's, before prioritising, so a reordered vocabulary has its own entry.
std::string PromptBuilder::cacheKey(const std::vector<std::string>& terms,
                                    const std::optional<std::string>& language) const {
  std::string key = language.value_or("auto");
  key += std::to_string(settings_.maxPromptTokens);
  key += settings_.prioritizePromptTerms ? "true" : "false";
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) key += '\x1f';
    key += terms[i];
  }
  return key;
}

}  // namespace tovik::speech
