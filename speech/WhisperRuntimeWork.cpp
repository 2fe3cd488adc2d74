// The bodies of the runtime's operations; they run on its queue inside the work gate.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/dictation/SpeechWindowing.h"
#include "speech/MLXWhisperError.h"
#include "speech/WhisperAudio.h"
#include "speech/WhisperRuntime.h"
#include "speech/tensor/MemoryAccounting.h"

namespace tovik::speech {

namespace {

// Rows [begin, end) of a [frames, n_mels] spectrogram, brought to one 30-second window.
Tensor windowFrames(const Tensor& mel, std::int64_t begin, std::int64_t end) {
  const std::int64_t width = mel.dim(1);
  Tensor rows = Tensor::empty({end - begin, width}, DType::float32);
  // Rows lie one after another, so row begin starts begin * width floats in. The caller keeps
  // begin and end ordered and within the spectrogram.
  std::memcpy(rows.mutableData<float>(), mel.data<float>() + begin * width,
              static_cast<std::size_t>((end - begin) * width) * sizeof(float));
  return WhisperAudio::padOrTrim(rows, WhisperAudio::nFrames);
}

// Used when detection yields no probabilities, or when no window was decoded and the request names
// no language.
std::string fallbackLanguage(const WhisperRequest& request) {
  return request.candidates.empty() ? std::string("en") : request.candidates.front();
}

}  // namespace

Tensor WhisperRuntime::encodeTimed(const Tensor& mel, double& seconds) {
  const double start = now();
  Tensor features = decoder_->encode(mel);
  // Adds to seconds rather than setting it, so a take of several windows gets their sum.
  seconds += now() - start;
  return features;
}

// Settles the language first, because the prompt depends on it, then decodes, then tests for
// silence using the decoded choice.
WhisperRuntime::Decided WhisperRuntime::decideWindow(const Tensor& features, const std::optional<std::string>& language,
                                                     const Request& request, std::span<const float> audio,
                                                     double durationSeconds) {
  Decided decided;
  const double start = now();
  // Made once and used for both language detection and every decoding attempt.
  const WhisperDecoder::Window window = decoder_->window(features);
  if (language) {
    decided.language = *language;
  } else {
    decided.languageProbs = decoder_->detectLanguage(window, request.candidates);
    // The map is ordered by code and max_element keeps the first maximum, so equal probabilities
    // go to the code that sorts first.
    const auto best = std::max_element(decided.languageProbs.begin(), decided.languageProbs.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    decided.language = best != decided.languageProbs.end() ? best->first : fallbackLanguage(request);
  }
  const auto prompt = request.promptsByLanguage.find(decided.language);
  WhisperDecodeOptions options;
  options.language = decided.language;
  // An entry for the language wins even when its token list is empty; the general prompt is used
  // only when there is no entry.
  options.promptTokens = prompt != request.promptsByLanguage.end() ? prompt->second : request.promptTokens;
  options.sampleLength = request.sampleLength;
  // Attempts differ in temperature alone: language, prompt and sample length stay as set above.
  decided.choice = WindowDecision::choose(request, [&](float temperature) {
    options.temperature = temperature;
    return decoder_->decode(window, options);
  });
  decided.decodeTime = now() - start;  // the voicing test below is not decoding
  decided.isSilence = WindowDecision::isSilent(request, decided.choice, audio, durationSeconds);
  return decided;
}

// Computes one spectrogram for the whole take, cuts it into windows and decides each in turn,
// merging text and statistics into one output.
WhisperRuntime::Output WhisperRuntime::transcribeNow(const std::vector<float>& samples, const Request& request) {
  requireLoaded();
  memory::resetPeak();
  Output output;
  const double start = now();
  const Tensor mel = WhisperAudio::logMelSpectrogram(samples, melFilters_, WhisperAudio::nSamples);
  output.melTime = now() - start;

  // The spectrogram ends in one window's worth of padding frames; taking them off leaves the
  // frames of the take itself.
  const std::int64_t content = mel.dim(0) - WhisperAudio::nFrames;
  // Each entry is the exclusive end frame of a window, which starts where the previous one ended.
  // A take within maxFrames is a single window.
  std::vector<std::int64_t> ends = {content};
  if (content > SpeechWindowing::maxFrames) {
    ends = SpeechWindowing::cuts(SpeechWindowing::frameEnergies(samples, WhisperAudio::hopLength), content);
  }

  const auto n = static_cast<std::int64_t>(samples.size());
  std::optional<std::string> language = request.language;
  // Infinity lets the first window's value win the min below, and still being infinite at the end
  // shows that no window was decoded.
  float lowestLogprob = std::numeric_limits<float>::infinity();
  std::int64_t previous = 0;
  for (const std::int64_t end : ends) {
    // Skips an end that would give an empty window. With no content frames the loop decodes
    // nothing, and the output has zero windows and empty text.
    if (end <= previous) continue;
    const std::int64_t number = ++output.windows;
    const Tensor features = encodeTimed(windowFrames(mel, previous, end), output.encodeTime);
    // A frame stands for hopLength samples. The last frames may reach past the end of the take, so
    // both bounds are held to n to keep the span inside samples.
    const std::int64_t from = std::min(n, WhisperAudio::hopLength * previous);
    const std::int64_t to = std::min(n, WhisperAudio::hopLength * end);
    const std::span<const float> audio(samples.data() + from, static_cast<std::size_t>(to - from));
    const Decided decided = decideWindow(features, language, request, audio,
                                         static_cast<double>(audio.size()) / WhisperAudio::sampleRate);
    output.decodeTime += decided.decodeTime;

    const WhisperDecodeResult& result = decided.choice.result;
    output.candidates += decided.choice.attempts;
    // The take reports its worst window: highest temperature, no-speech probability and
    // compression ratio, lowest log probability. Windows found silent count here too.
    output.temperature = std::max(output.temperature, result.temperature);
    output.noSpeechProb = std::max(output.noSpeechProb, result.noSpeechProb);
    output.compressionRatio = std::max(output.compressionRatio, result.compressionRatio);
    lowestLogprob = std::min(lowestLogprob, result.avgLogprob);
    // When the request names a language this branch never runs, and languageProbs stays empty.
    if (!language) {
      language = decided.language;  // the first window's language holds for the whole take
      output.languageProbs = decided.languageProbs;
    }
    if (decided.isSilence) {
      // A silent window leaves just its number: no text, no tokens, no budget entry.
      output.skippedWindows.push_back(number);
    } else {
      if (decided.choice.hitTokenBudget) output.budgetWindows.push_back(number);
      output.tokens += static_cast<std::int64_t>(result.tokens.size());
      if (!result.text.empty()) output.windowTexts.push_back(result.text);
    }
    previous = end;
  }

  // The separator depends on the text so far, so "a" and "b" give "a b" with no space at either
  // end.
  for (const auto& text : output.windowTexts) output.text += (output.text.empty() ? "" : " ") + text;
  output.language = language.value_or(fallbackLanguage(request));
  output.avgLogprob = std::isfinite(lowestLogprob) ? lowestLogprob : 0.0f;
  output.mlxPeakMemory = memory::peakBytes();
  return output;
}

// melInput holds audio samples: its size over the sample rate is the duration given to the silence
// test. The language argument, not request.language, determines whether detection runs. Text is
// returned even when isSilence is set, so the caller must check the flag.
WhisperRuntime::WindowOutput WhisperRuntime::transcribeWindowNow(const std::vector<float>& melInput,
                                                                 const std::optional<std::string>& language,
                                                                 const Request& request) {
  requireLoaded();
  memory::resetPeak();
  WindowOutput output;
  const double start = now();
  const Tensor mel = WhisperAudio::padOrTrim(WhisperAudio::logMelWindow(melInput, melFilters_), WhisperAudio::nFrames);
  output.melTime = now() - start;
  const Tensor features = encodeTimed(mel, output.encodeTime);
  const Decided decided = decideWindow(features, language, request, melInput,
                                       static_cast<double>(melInput.size()) / WhisperAudio::sampleRate);
  const WhisperDecodeResult& result = decided.choice.result;
  output.text = result.text;
  output.language = decided.language;
  output.languageProbs = decided.languageProbs;
  output.decodeTime = decided.decodeTime;
  output.tokens = static_cast<std::int64_t>(result.tokens.size());
  output.candidates = decided.choice.attempts;
  output.avgLogprob = result.avgLogprob;
  output.compressionRatio = result.compressionRatio;
  output.noSpeechProb = result.noSpeechProb;
  output.temperature = result.temperature;
  output.hitTokenBudget = decided.choice.hitTokenBudget;
  output.isSilence = decided.isSilence;
  output.mlxPeakMemory = memory::peakBytes();
  return output;
}

// Runs the encoder and the first decoding step only, then returns the features, the initial tokens
// and the highest logits; no text is decoded.
WhisperRuntime::Probe WhisperRuntime::probeNow(const std::vector<float>& samples, const std::vector<int>& promptTokens,
                                               const std::string& language, int top) {
  if (!decoder_) throw MLXWhisperError::unloaded();
  const Tensor mel = WhisperAudio::logMelSpectrogram(samples, melFilters_, WhisperAudio::nSamples);
  const std::int64_t content = mel.dim(0) - WhisperAudio::nFrames;
  // Only the first window is looked at: longer content is cut to nFrames, and a take without
  // content becomes a window of padding.
  const Tensor features = decoder_->encode(windowFrames(mel, 0, std::clamp<std::int64_t>(content, 0, WhisperAudio::nFrames)));
  WhisperDecodeOptions options;
  options.language = language;
  options.promptTokens = promptTokens;
  WhisperDecoder::FirstStep step = decoder_->firstStepLogits(decoder_->window(features), options);

  Probe probe;
  probe.features = features.toVector();
  probe.initialTokens = std::move(step.initialTokens);
  std::vector<std::pair<int, float>> ranked;
  ranked.reserve(step.logits.size());
  for (std::size_t i = 0; i < step.logits.size(); ++i) ranked.emplace_back(static_cast<int>(i), step.logits[i]);
  // A negative top gives an empty list, and one above the number of logits gives them all.
  const auto count = static_cast<std::size_t>(std::clamp<std::int64_t>(top, 0, static_cast<std::int64_t>(ranked.size())));
  // Only the first count entries need ordering. Equal logits go by lower token id, which keeps the
  // result repeatable.
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(count), ranked.end(),
                    [](const auto& a, const auto& b) { return a.second != b.second ? a.second > b.second : a.first < b.first; });
  ranked.resize(count);
  probe.topLogits = std::move(ranked);
  return probe;
}

}  // namespace tovik::speech
