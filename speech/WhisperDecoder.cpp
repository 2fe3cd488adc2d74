/*
 * Runs the speech model over one window, from mel frames to text with its confidence figures.
 * Encoding gives features, and window adds the cross-attention caches from which language
 * detection, decoding and the first-step diagnostics each start with their own copy. A decode
 * feeds the initial tokens in one pass and then one token per pass, through the same cache. Every
 * pass goes through logitsAt, which refuses logits that are not finite before any token is chosen
 * from them. The sampling buffer is shared by successive steps, so two decodes must not overlap on
 * one object.
 */
#include "speech/WhisperDecoder.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/unicode/Unicode.h"
#include "speech/CompressionRatio.h"
#include "speech/MLXWhisperError.h"
#include "speech/tensor/Kernels.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

// Added to a finite logit this gives minus infinity, which removes the token from sampling. Added
// to plus infinity it would give NaN, so the masks rely on the logits having been checked first.
constexpr float kMasked = -std::numeric_limits<float>::infinity();

// The products and the attention carry a NaN or an infinity of their inputs through to what
// they give (none is cast to a level or passed over by a maximum), so features and logits
// show every one that reached them: the window ends with the recogniser's error instead of
// tokens chosen from NaN.
void requireFinite(const float* values, std::int64_t n) {
  if (!kernels::allFinite(values, n)) throw MLXWhisperError::nonFinite();
}

std::vector<float> maskOf(std::int64_t size, const std::vector<int>& indices) {
  std::vector<float> mask(static_cast<std::size_t>(size), 0.0f);
  for (const int i : indices) {
    // Ids outside the vocabulary are passed over, and a repeated id just writes the same value
    // again.
    if (i >= 0 && i < size) mask[static_cast<std::size_t>(i)] = kMasked;
  }
  return mask;
}

Tensor tokenTensor(const std::vector<int>& tokens) {
  Tensor t = Tensor::empty({1, static_cast<std::int64_t>(tokens.size())}, DType::int32);
  std::copy(tokens.begin(), tokens.end(), t.mutableData<std::int32_t>());
  return t;
}

bool isSpaceOrTab(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

// Without the Unicode space separators and tabs at both ends; line breaks stay.
std::string trimSpacesAndTabs(const std::string& text) {
  // Both loops step by whole code points, so a multi-byte space goes entirely or stays entirely.
  // The position moves only after the character has passed the test. If the text is all spaces,
  // the first loop reaches the end, the second does not run and the result is empty.
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t begin = 0;
  while (begin < length) {
    std::int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (!isSpaceOrTab(c)) break;
    begin = next;
  }
  std::int32_t end = length;
  while (end > begin) {
    std::int32_t previous = end;
    UChar32 c;
    U8_PREV(s, 0, previous, c);
    if (!isSpaceOrTab(c)) break;
    end = previous;
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace

// The model and tokenizer are held by reference and must outlive the decoder. Both masks are built
// here, sized to the model's vocabulary, so a step costs only an addition per token.
WhisperDecoder::WhisperDecoder(const WhisperModel& model, const WhisperTokenizer& tokenizer,
                               std::function<bool()> isClosing, TokenSampler sampler)
    : model_(model), tokenizer_(tokenizer), isClosing_(std::move(isClosing)), sampler_(sampler) {
  std::vector<int> suppressed = tokenizer.nonSpeechTokens();
  for (const int t : {tokenizer.transcribe(), tokenizer.translate(), tokenizer.sot(), tokenizer.sotPrev(),
                      tokenizer.sotLM(), tokenizer.noSpeech()}) {
    suppressed.push_back(t);
  }
  std::sort(suppressed.begin(), suppressed.end());
  const std::int64_t vocabulary = model.dims().nVocab;
  suppressMask_ = maskOf(vocabulary, suppressed);
  // Applied to the first sampled token only: it keeps a decode from ending before it has said
  // anything and from opening with the tokens of a lone space.
  std::vector<int> blank = {tokenizer.eot()};
  for (const int t : tokenizer.encode(" ")) blank.push_back(t);
  blankMask_ = maskOf(vocabulary, blank);
}

WhisperDecoder::InitialTokens WhisperDecoder::initialTokens(const WhisperDecodeOptions& options) const {
  InitialTokens initial;
  if (!options.promptTokens.empty()) {
    // The newest prompt tokens are the ones kept. For a text context of 448 that is 223 of them,
    // so a prompt of 300 starts at index 77, and with the leading marker sotIndex becomes 224.
    // Without a prompt the marker is left out and sotIndex is 0.
    const auto keep = static_cast<std::size_t>(std::max<std::int64_t>(model_.dims().nTextCtx / 2 - 1, 0));
    const auto& prompt = options.promptTokens;
    const std::size_t from = prompt.size() > keep ? prompt.size() - keep : 0;
    initial.tokens.push_back(tokenizer_.sotPrev());
    initial.tokens.insert(initial.tokens.end(), prompt.begin() + static_cast<std::ptrdiff_t>(from), prompt.end());
  }
  initial.sotIndex = initial.tokens.size();
  for (const int t : tokenizer_.sotSequence(options.language, true)) initial.tokens.push_back(t);
  return initial;
}

Tensor WhisperDecoder::encode(const Tensor& mel) const {
  if (mel.rank() != 2) throw TensorError("encode takes [frames, n_mels], not " + shapeString(mel.shape()));
  // The mel is rounded to the element type of the encoder's weights (the encoder then computes
  // in float32): a 16-bit model is given its input at the precision its weights were trained
  // and published for.
  const Tensor input = mel.cast(model_.encoder().conv1().weight().dtype()).reshape({1, mel.dim(0), mel.dim(1)});
  // A quit ends the encoding at its next part (CancellationError): nothing of a window is
  // worth the wait, not even the warm-up's.
  Tensor features = model_.encoder()(input, [this] {
    if (isClosing_ && isClosing_()) throw CancellationError();
  });
  requireFinite(features.data<float>(), features.numel());
  return features;
}

// The caches depend on the features alone, not on language, prompt or temperature, which is why
// one window can serve several attempts.
WhisperDecoder::Window WhisperDecoder::window(const Tensor& features) const {
  return {features, model_.decoder().crossCache(features)};
}

// Positions count within the tokens passed in this call, not from the start of the transcript, so
// a one-token step asks for position 0. Later steps must pass the cache that the earlier ones
// used, since they do not feed the previous tokens again.
Tensor WhisperDecoder::logitsAt(const std::vector<int>& tokens, const Window& window, std::vector<LayerCache>& cache,
                                const std::vector<std::int64_t>& positions) const {
  Tensor logits = model_.decoder().logits(tokenTensor(tokens), window.features, cache, positions);
  requireFinite(logits.data<float>(), logits.numel());
  return logits;
}

std::map<std::string, float> WhisperDecoder::detectLanguage(const Tensor& features,
                                                            const std::vector<std::string>& candidates) const {
  return detectLanguage(window(features), candidates);
}

std::map<std::string, float> WhisperDecoder::detectLanguage(const Window& window,
                                                            const std::vector<std::string>& candidates) const {
  const int sot = tokenizer_.sot();
  const int languages = tokenizer_.numLanguages();
  std::vector<int> tokens;
  if (candidates.empty()) {
    // Language tokens follow the start token in the order of languageCodes, so a code at index i
    // has the id sot + 1 + i; the lookup below and the mapping back to codes use the same rule.
    for (int i = 0; i < languages; ++i) tokens.push_back(sot + 1 + i);
  } else {
    const auto& codes = WhisperTokenizer::languageCodes;
    // The search stops at the number of languages this tokenizer has, so a code listed beyond it
    // counts as unknown and never becomes a token id with another meaning.
    const auto searched = static_cast<std::ptrdiff_t>(std::min<std::size_t>(static_cast<std::size_t>(languages), codes.size()));
    for (const auto& candidate : candidates) {
      const std::string code = unicode::lowercased(candidate);
      const auto it = std::find(codes.begin(), codes.begin() + searched, code);
      if (it != codes.begin() + searched) tokens.push_back(sot + 1 + static_cast<int>(it - codes.begin()));
    }
  }
  std::map<std::string, float> probabilities;
  // When no candidate is known the result is empty and the decoder is not run.
  if (tokens.empty()) return probabilities;

  auto cache = window.cross;
  const Tensor logits = logitsAt({sot}, window, cache, {0});
  std::vector<float> chosen;
  for (const int t : tokens) chosen.push_back(logits.data<float>()[t]);
  // The softmax covers only the chosen tokens, so the figures compare the candidates with each
  // other, not with the whole vocabulary. A single known candidate therefore gets 1 whatever the
  // audio holds.
  softmaxRows(chosen.data(), 1, static_cast<std::int64_t>(chosen.size()));
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const int position = tokens[i] - sot - 1;
    if (position >= 0 && position < languages) {
      probabilities[std::string(WhisperTokenizer::languageCodes[static_cast<std::size_t>(position)])] = chosen[i];
    }
  }
  return probabilities;
}

TokenSampler::Sample WhisperDecoder::sample(const float* logits, bool firstStep, float temperature) {
  // Masks hold 0 for allowed tokens, so adding them leaves those logits as they were, and the
  // caller's row is not modified.
  masked_.resize(suppressMask_.size());
  float* out = masked_.data();
  const float* suppress = suppressMask_.data();
  const float* blank = blankMask_.data();
  const auto n = static_cast<std::int64_t>(masked_.size());
  if (firstStep) {
#pragma omp simd
    for (std::int64_t i = 0; i < n; ++i) out[i] = logits[i] + suppress[i] + blank[i];
  } else {
#pragma omp simd
    for (std::int64_t i = 0; i < n; ++i) out[i] = logits[i] + suppress[i];
  }
  return sampler_.sample(masked_, temperature);
}

std::string WhisperDecoder::textOf(const std::vector<int>& tokens) const {
  std::vector<int> text;
  for (const int t : tokens) {
    // Ids outside the base vocabulary are left out of the text but remain in the result's token
    // list.
    if (t >= 0 && t < tokenizer_.baseVocabularySize()) text.push_back(t);
  }
  return trimSpacesAndTabs(tokenizer_.decode(text));
}

WhisperDecodeResult WhisperDecoder::decode(const Tensor& features, const WhisperDecodeOptions& options) {
  return decode(window(features), options);
}

WhisperDecodeResult WhisperDecoder::decode(const Window& window, const WhisperDecodeOptions& options) {
  const InitialTokens initial = initialTokens(options);
  const auto length = static_cast<std::int64_t>(initial.tokens.size());
  // The initial tokens use up context too. With a context of 448 and 228 initial tokens, 220
  // places are left, fewer than a sampleLength of 224, so the budget is 220.
  const std::int64_t budget = std::min<std::int64_t>(model_.dims().nTextCtx - length, options.sampleLength);

  auto cache = window.cross;
  // One pass yields two rows: row 0 at the start of transcript, for the no-speech probability, and
  // row 1 at the last initial token, for the first sampled token.
  const Tensor first = logitsAt(initial.tokens, window, cache, {static_cast<std::int64_t>(initial.sotIndex), length - 1});
  const std::int64_t vocabulary = first.dim(2);
  WhisperDecodeResult result;
  result.temperature = options.temperature;
  {
    // Taken from the raw logits over the whole vocabulary, because the suppress mask covers the
    // no-speech token and would bring its probability to 0.
    std::vector<float> atSot(first.data<float>(), first.data<float>() + vocabulary);
    softmaxRows(atSot.data(), 1, vocabulary);
    result.noSpeechProb = atSot[static_cast<std::size_t>(tokenizer_.noSpeech())];
  }
  TokenSampler::Sample pending = sample(first.data<float>() + vocabulary, true, options.temperature);
  double sum = pending.logprob;

  // The CPU layer is eager: the next step is computed once the pending token has been read,
  // which gives the same tokens and sums as keeping one step in flight.
  std::int64_t remaining = std::max<std::int64_t>(budget, 1) - 1;
  while (true) {
    // Checked before the pending token is stored, so a decode closed at this point returns the
    // tokens accepted so far without the pending one.
    if (isClosing_ && isClosing_()) break;
    if (pending.token == tokenizer_.eot()) break;
    result.tokens.push_back(pending.token);
    if (remaining == 0) {
      result.hitTokenBudget = true;
      break;
    }
    // The returned tensor is a temporary that lives until the end of this statement, so sample
    // must finish reading the pointer within it.
    pending = sample(logitsAt({pending.token}, window, cache, {0}).data<float>(), false, options.temperature);
    sum += pending.logprob;
    --remaining;
  }
  result.text = textOf(result.tokens);
  // The sum includes the end-of-text step, which the token list leaves out, hence the extra 1; it
  // also avoids a division by 0 when no token was kept. Two tokens at -0.2 and -0.3 and an end of
  // text at -0.1 give -0.6 / 3 = -0.2.
  result.avgLogprob = static_cast<float>(sum / static_cast<double>(result.tokens.size() + 1));
  result.compressionRatio = compressionRatio(result.text);
  return result;
}

// Builds the same initial tokens as decode, so the row matches the one its first token is sampled
// from, before masking. It requests only the last position and leaves the sampler and the shared
// buffer untouched.
WhisperDecoder::FirstStep WhisperDecoder::firstStepLogits(const Window& window,
                                                          const WhisperDecodeOptions& options) const {
  const InitialTokens initial = initialTokens(options);
  auto cache = window.cross;
  const Tensor logits = logitsAt(initial.tokens, window, cache, {static_cast<std::int64_t>(initial.tokens.size()) - 1});
  return {initial.tokens, std::vector<float>(logits.data<float>(), logits.data<float>() + logits.numel())};
}

}  // namespace tovik::speech
