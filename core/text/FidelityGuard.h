#pragma once

// Decides whether a model cleaner's rewrite (the candidate) may replace the rule-cleaned text
// it was made from (the source): it must not be empty or an assistant-style reply, must keep
// a similar length and mostly the same words in the same order, and may add at most a few
// content words and no negation. Immutable once built; evaluate() is pure and may run on any
// thread, also concurrently. A new vocabulary needs a new guard.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/text/Vocabulary.h"
#include "core/text/VocabularyReplacer.h"

namespace tovik {

class FidelityGuard {
 public:
  struct Config {
    double minLengthRatio = 0.5;  // reject below (candidate characters / source characters)
    double maxLengthRatio = 1.3;  // reject above
    double minSimilarity = 0.6;   // reject below (word order matters)
    int maxNewContentWords = 1;   // reject when more remain
    bool operator==(const Config&) const = default;
  };

  // Why a candidate was rejected.
  struct Reason {
    enum class Kind { lengthRatio, lowSimilarity, newWords, empty, assistantAnswer };
    Kind kind = Kind::empty;
    double value = 0;                // the ratio or the similarity
    std::vector<std::string> words;  // the new content words, in candidate order

    static Reason lengthRatio(double ratio) { return {Kind::lengthRatio, ratio, {}}; }
    static Reason lowSimilarity(double similarity) { return {Kind::lowSimilarity, similarity, {}}; }
    static Reason newWords(std::vector<std::string> words) { return {Kind::newWords, 0, std::move(words)}; }
    static Reason empty() { return {Kind::empty, 0, {}}; }
    static Reason assistantAnswer() { return {Kind::assistantAnswer, 0, {}}; }

    // "length ratio 1.50 out of range", "new content words: снова, весь", … Numbers always
    // with a full stop, whatever the locale. New words are dictated text.
    std::string description() const;
    // The description without dictated text, for log lines: new words only by their count
    // ("new content words ×2"); the other reasons hold no text and stay as they are.
    std::string logDescription() const;
    bool operator==(const Reason&) const = default;
  };

  class Verdict {
   public:
    static Verdict accepted() { return Verdict(std::nullopt); }
    static Verdict rejected(Reason reason) { return Verdict(std::move(reason)); }
    bool isAccepted() const { return !rejection_; }
    // The reason's description; absent when accepted.
    std::optional<std::string> reason() const;
    const std::optional<Reason>& rejection() const { return rejection_; }
    bool operator==(const Verdict&) const = default;

   private:
    explicit Verdict(std::optional<Reason> rejection) : rejection_(std::move(rejection)) {}
    std::optional<Reason> rejection_;
  };

  FidelityGuard(Config config, const Vocabulary& vocabulary);

  Verdict evaluate(std::string_view source, std::string_view candidate) const;

  const Config& config() const { return config_; }
  const VocabularyReplacer& replacer() const { return replacer_; }
  // Every token of every vocabulary entry's written form and aliases: never new content.
  const std::unordered_set<std::string>& allowedTerms() const { return allowedTerms_; }

  // Lower-cased, canonically composed, "ё" as "е", split into maximal runs of letters
  // (Alphabetic) and numbers (any numeric type); everything else separates.
  // «Ещё, don't 3.5» → еще, don, t, 3, 5.
  static std::vector<std::string> tokenize(std::string_view text);
  // 1 − word edit distance ÷ the longer length; 1 for two empty lists, 0 for one.
  static double wordSimilarity(const std::vector<std::string>& a, const std::vector<std::string>& b);
  // Candidate tokens that are neither in the source nor stop words, allowed terms, numbers of
  // one or two digits or stems of a source token; each once, in candidate order. A negation
  // counts whenever the candidate has it more often than the source.
  static std::vector<std::string> newContentWords(const std::vector<std::string>& source,
                                                  const std::vector<std::string>& candidate,
                                                  const std::unordered_set<std::string>& allowed);
  // A code fence the source lacks, or an opening typical of an assistant's reply that the
  // source does not share.
  static bool looksLikeAssistantAnswer(std::string_view candidate, std::string_view source);

  // Function words that are never new content, Russian and English together.
  static const std::unordered_set<std::string>& stopWords();
  // Negations: a new one always rejects.
  static const std::unordered_set<std::string>& criticalWords();
  // Lower-case openings of an assistant's reply, in the order they are tried.
  static const std::vector<std::string>& answerPrefixes();

 private:
  Config config_;
  VocabularyReplacer replacer_;
  std::unordered_set<std::string> allowedTerms_;
};

}  // namespace tovik
