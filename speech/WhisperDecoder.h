#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "speech/TokenSampler.h"
#include "speech/WhisperModel.h"
#include "speech/WhisperTokenizer.h"

namespace tovik::speech {

struct WhisperDecodeOptions {
  std::string language;           // one of the tokenizer's codes ("ru")
  std::vector<int> promptTokens;  // previous-text context; may be empty
  float temperature = 0;          // 0: greedy
  int sampleLength = 224;         // the most text tokens of one decode
};

struct WhisperDecodeResult {
  std::vector<int> tokens;  // without the end of text
  std::string text;         // trimmed of spaces and tabs
  float avgLogprob = 0;
  float noSpeechProb = 0;
  float compressionRatio = 0;
  float temperature = 0;
  bool hitTokenBudget = false;  // stopped because the budget ran out before an end of text
  bool operator==(const WhisperDecodeResult&) const = default;
};

// Turns one 30-second window of log-mel frames into text with a loaded model and its
// tokenizer: encoding, language detection, decoding at a temperature, and the raw logits of
// the first step for diagnostics. Runs only inside the work gate on the runtime's queue,
// one call at a time; it keeps no state between calls but its masks and its sampler.
class WhisperDecoder {
 public:
  // `isClosing` is read before every generated token; once it answers true the decode
  // loop ends with the tokens it has (the gate's closing flag at quit). An encoding reads it
  // before each part of each encoder block (attention, MLP products) and ends with
  // CancellationError.
  WhisperDecoder(const WhisperModel& model, const WhisperTokenizer& tokenizer, std::function<bool()> isClosing,
                 TokenSampler sampler = TokenSampler());

  struct InitialTokens {
    std::vector<int> tokens;
    std::size_t sotIndex = 0;  // position of the start of transcript
  };
  InitialTokens initialTokens(const WhisperDecodeOptions& options) const;

  // [3000, n_mels] log-mel frames → features [1, n_audio_ctx, n_audio_state]; CancellationError
  // once `isClosing` answers true.
  Tensor encode(const Tensor& mel) const;

  // One window's features with every decoder layer's cross-attention keys and values already
  // projected: language detection and each decoding attempt of the window start from it, so
  // the 1500 positions are projected once per window, not once per pass.
  struct Window {
    Tensor features;
    std::vector<LayerCache> cross;
  };
  Window window(const Tensor& features) const;

  // Probabilities of the candidate languages (codes, any case; unknown ones skipped), or
  // of every language of the tokenizer without candidates.
  std::map<std::string, float> detectLanguage(const Window& window, const std::vector<std::string>& candidates) const;
  std::map<std::string, float> detectLanguage(const Tensor& features, const std::vector<std::string>& candidates) const;
  WhisperDecodeResult decode(const Window& window, const WhisperDecodeOptions& options);
  WhisperDecodeResult decode(const Tensor& features, const WhisperDecodeOptions& options);

  struct FirstStep {
    std::vector<int> initialTokens;
    std::vector<float> logits;  // of the last initial position, no mask applied
  };
  FirstStep firstStepLogits(const Window& window, const WhisperDecodeOptions& options) const;

  // 0, or −∞ at the tokens never sampled / never sampled first.
  const std::vector<float>& suppressMask() const { return suppressMask_; }
  const std::vector<float>& blankMask() const { return blankMask_; }

 private:
  // Float32 logits over the vocabulary at `positions` of the decoder's output for `tokens`,
  // [1, positions, vocabulary]; a window whose logits are not all finite fails with
  // MLXWhisperError.nonFinite.
  Tensor logitsAt(const std::vector<int>& tokens, const Window& window, std::vector<LayerCache>& cache,
                  const std::vector<std::int64_t>& positions) const;
  // One row of logits, the masks added in one pass into `masked_`, then the sampler.
  TokenSampler::Sample sample(const float* logits, bool firstStep, float temperature);
  std::string textOf(const std::vector<int>& tokens) const;

  const WhisperModel& model_;
  const WhisperTokenizer& tokenizer_;
  std::function<bool()> isClosing_;
  TokenSampler sampler_;
  std::vector<float> suppressMask_;
  std::vector<float> blankMask_;
  std::vector<float> masked_;  // the masked row a step samples from, kept for the next step
};

}  // namespace tovik::speech
