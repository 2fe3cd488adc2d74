/*
 * Retries a window's decode at rising temperatures until one passes, then judges whether the kept
 * result is really silence. `isSilent` needs the Choice that `choose` returns, budget flag
 * included. The voicing test runs only once the decode's own figures look doubtful.
 */
#include "speech/WindowDecision.h"

#include "speech/VoicingDetector.h"
#include "speech/WhisperAudio.h"

namespace tovik::speech::WindowDecision {

namespace {

// A ratio equal to the threshold passes, and log probability plays no part.
bool failed(const WhisperRequest& request, const WhisperDecodeResult& result) {
  return result.compressionRatio > request.compressionRatioThreshold || result.hitTokenBudget;
}

bool hasVoice(std::span<const float> audio) { return VoicingDetector::hasVoice(audio, WhisperAudio::sampleRate); }

}  // namespace

Choice choose(const WhisperRequest& request, const std::function<WhisperDecodeResult(float)>& decode) {
  Choice first{decode(0.0f), 1, false};
  if (!request.temperatureFallback || !failed(request, first.result)) {
    first.hitTokenBudget = !request.temperatureFallback && first.result.hitTokenBudget;
    return first;
  }
  Choice best{std::move(first.result), 1, false};
  int attempts = 1;
  for (const float temperature : fallbackTemperatures) {
    WhisperDecodeResult result = decode(temperature);
    ++attempts;
    if (!failed(request, result)) return {std::move(result), attempts, false};
    // Only the ratio counts, so a decode that hit the budget can win; the flag is therefore read
    // from the winner afterwards.
    if (result.compressionRatio < best.result.compressionRatio) best.result = std::move(result);
  }
  best.attempts = attempts;
  best.hitTokenBudget = best.result.hitTokenBudget;
  return best;
}

bool isSilent(const WhisperRequest& request, const Choice& choice, std::span<const float> audio,
              double durationSeconds) {
  if (!request.noSpeechThreshold) return false;
  const WhisperDecodeResult& result = choice.result;
  if (result.avgLogprob < request.logprobThreshold) {
    return result.noSpeechProb > *request.noSpeechThreshold || !hasVoice(audio);
  }
  if (choice.hitTokenBudget) {
    const auto tokens = static_cast<double>(result.tokens.size());
    // The short-window branch also keeps a zero duration out of the division. Over 2 s, 31 tokens
    // (15.5 per second) are implausible, 30 are not.
    const bool implausible = durationSeconds <= 0.1 ? tokens > 1.5 : tokens / durationSeconds > 15.0;
    if (implausible) return !hasVoice(audio);
  }
  return false;
}

}  // namespace tovik::speech::WindowDecision
