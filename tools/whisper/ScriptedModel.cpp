#include "tools/whisper/ScriptedModel.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>
#include <stdexcept>

#include "speech/WhisperTokenizer.h"
#include "speech/tensor/Half.h"
#include "speech/tensor/Safetensors.h"
#include "tools/whisper/TestModel.h"

namespace tovik::tools {

using namespace speech;

namespace {

constexpr std::int64_t kWidth = 64;
constexpr int kReserved = 2;       // channels that carry the normalisation's scale, no token
constexpr float kScale = 20000;    // their magnitude: it fixes the final normalisation's divisor
constexpr float kFinalGain = 100;  // the final normalisation's weight
constexpr float kSure = 30;        // logit of a next token the model is sure of
constexpr float kUnsure = 8;       // the doubtful variant's: below log(vocabulary)
constexpr float kLanguageMargin = 3;
constexpr float kNoSpeechDoubtful = 12;
constexpr float kHidden = 8;  // a matching MLP unit's pre-activation (GELU(8) = 8)

// The special tokens of the multilingual vocabulary of 51866 ids (100 languages).
struct Specials {
  int eot = 50257, sot = 50258;
  int noSpeech() const { return sot + 1 + 100 + 4; }
  int noTimestamps() const { return sot + 1 + 100 + 5; }
  int language(int index) const { return sot + 1 + index; }
};

void fill(Tensor& t, float value) {
  auto* p = t.mutableData<std::uint16_t>();
  std::fill(p, p + t.numel(), floatToHalf(value));
}

void set(Tensor& t, std::int64_t row, std::int64_t col, float value) {
  t.mutableData<std::uint16_t>()[row * t.dim(1) + col] = floatToHalf(value);
}

// The vector (before the final normalisation) that gives `logits` at the named channels:
// the two reserved channels dominate the variance, so each logit is close to linear in its
// channel; a few rounds correct for the rest.
std::vector<float> targetVector(const std::map<int, float>& logits, std::int64_t width) {
  std::vector<double> v(static_cast<std::size_t>(width), 0.0);
  v[0] = kScale;
  v[1] = -kScale;
  for (int round = 0; round < 20; ++round) {
    double mean = 0, variance = 0;
    for (const double x : v) mean += x;
    mean /= static_cast<double>(width);
    for (const double x : v) variance += (x - mean) * (x - mean);
    const double sd = std::sqrt(variance / static_cast<double>(width) + 1e-5);
    for (const auto& [channel, logit] : logits) v[static_cast<std::size_t>(channel)] = mean + logit * sd / kFinalGain;
  }
  return std::vector<float>(v.begin(), v.end());
}

}  // namespace

WhisperDimensions scriptedModelDimensions(std::int64_t nMels) {
  WhisperDimensions d;
  d.nMels = nMels;
  d.nAudioCtx = 1500;
  d.nAudioState = kWidth;
  d.nAudioHead = 1;
  d.nAudioLayer = 1;
  d.nVocab = 51866;
  d.nTextCtx = 448;
  d.nTextState = kWidth;
  d.nTextHead = 1;
  d.nTextLayer = 1;
  return d;
}

std::map<std::string, Tensor> makeScriptedWeights(const ScriptedModelOptions& options) {
  using Variant = ScriptedModelOptions::Variant;
  const Specials specials;
  const auto& codes = WhisperTokenizer::languageCodes;
  const auto code = std::find(codes.begin(), codes.end(), options.language);
  if (code == codes.end()) throw std::invalid_argument("unknown language \"" + options.language + "\"");
  const int language = specials.language(static_cast<int>(code - codes.begin()));

  std::set<int> seen;
  for (const int t : options.script) {
    if (t < 0 || t >= specials.eot) throw std::invalid_argument("script token " + std::to_string(t) + " is not ordinary");
    if (!seen.insert(t).second) throw std::invalid_argument("script token " + std::to_string(t) + " repeats");
  }
  if (options.variant == Variant::endless && options.script.empty()) {
    throw std::invalid_argument("an endless script needs tokens");
  }

  // One channel per token that matters.
  std::vector<int> keys = {specials.sot, specials.noTimestamps(), language, specials.eot, specials.noSpeech()};
  keys.insert(keys.end(), options.script.begin(), options.script.end());
  const WhisperDimensions dims = options.dims ? *options.dims : scriptedModelDimensions(options.nMels);
  const std::int64_t width = dims.nTextState;
  if (static_cast<std::int64_t>(keys.size()) + kReserved > width) {
    throw std::invalid_argument("a script of at most " + std::to_string(width - kReserved - 5) + " tokens");
  }
  std::map<int, int> channel;
  for (std::size_t i = 0; i < keys.size(); ++i) channel[keys[i]] = kReserved + static_cast<int>(i);

  // What each token's position predicts, as logits at the channels of other tokens.
  const float sure = options.variant == Variant::doubtful ? kUnsure : kSure;
  std::map<int, std::map<int, float>> next;
  next[specials.sot][channel[language]] = kLanguageMargin;
  if (options.variant == Variant::doubtful) next[specials.sot][channel[specials.noSpeech()]] = kNoSpeechDoubtful;
  int previous = specials.noTimestamps();
  for (const int t : options.script) {
    next[previous][channel[t]] = sure;
    previous = t;
  }
  const int last = options.variant == Variant::endless ? options.script.front() : specials.eot;
  next[previous][channel[last]] = sure;

  WhisperModel model(dims, DType::float16, std::nullopt, WhisperAttentionImplementation::fused);
  std::map<std::string, Tensor> weights;
  for (const auto& p : model.parameters()) {
    Tensor t = Tensor::zeros(p.shape, DType::float16);
    if (p.path.ends_with("ln.weight") || p.path.ends_with("ln_post.weight")) fill(t, 1.0f);
    weights[p.path] = t;
  }
  fill(weights.at("decoder.ln.weight"), kFinalGain);
  Tensor& embedding = weights.at("decoder.token_embedding.weight");
  Tensor& up = weights.at("decoder.blocks.0.mlp1.weight");
  Tensor& upBias = weights.at("decoder.blocks.0.mlp1.bias");
  Tensor& down = weights.at("decoder.blocks.0.mlp2.weight");
  // The MLP's normalisation turns a one-hot embedding into √(C−1) at its channel and
  // −1/√(C−1) elsewhere; a unit reading its own channel with this weight reaches 2·kHidden
  // there, so with a bias of −kHidden it fires at kHidden for its token and at nothing else.
  const float readWeight = 2 * kHidden / std::sqrt(static_cast<float>(width - 1));
  for (std::size_t unit = 0; unit < keys.size(); ++unit) {
    const int token = keys[unit];
    const int own = channel[token];
    set(embedding, token, own, 1.0f);
    const auto row = static_cast<std::int64_t>(unit);
    set(up, row, own, readWeight);
    upBias.mutableData<std::uint16_t>()[row] = floatToHalf(-kHidden);
    if (!next.contains(token)) continue;
    std::vector<float> target = targetVector(next[token], width);
    target[static_cast<std::size_t>(own)] -= 1.0f;  // the residual adds the embedding back
    for (std::int64_t c = 0; c < width; ++c) set(down, c, row, target[static_cast<std::size_t>(c)] / kHidden);
  }
  if (options.quantization) return quantizeWeights(dims, std::move(weights), *options.quantization);
  return weights;
}

void writeScriptedModel(const std::filesystem::path& directory, const ScriptedModelOptions& options) {
  std::filesystem::create_directories(directory);
  TestModelOptions config;
  config.dims = options.dims ? *options.dims : scriptedModelDimensions(options.nMels);
  config.quantization = options.quantization;
  std::ofstream(directory / "config.json") << testModelConfig(config);
  writeSafetensors(directory / "weights.safetensors", makeScriptedWeights(options));
}

}  // namespace tovik::tools
