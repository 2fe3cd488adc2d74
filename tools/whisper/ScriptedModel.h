#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "speech/WhisperModel.h"

namespace tovik::tools {

// A Whisper model in the installed layout whose behaviour is known in advance, for the tests
// of the decoder and the runtime: greedy decoding emits `script` and then end of text, whatever
// the audio and the prompt; language detection prefers `language` by a clear but not certain
// margin; the no-speech probability is low. It has 1500 audio and 448 text positions, so it
// runs through 30-second windows and a full prompt.
//
// How: every attention weight and the positional table are zero, so each position sees only
// its own token. The tokens that matter get one channel each in the embedding; one decoder
// MLP maps each such token to the vector whose final normalisation and projection give the
// next token of the chain a large logit (all other tokens stay near 0).
struct ScriptedModelOptions {
  enum class Variant {
    ending,    // the script, then end of text
    endless,   // the script over and over: the token budget runs out, the text repeats
    doubtful,  // the script with low log-probabilities and a high no-speech probability
  };
  std::vector<int> script;  // distinct ordinary tokens (below 50257)
  std::string language = "ru";
  Variant variant = Variant::ending;
  std::int64_t nMels = 80;
  // Another shape (its width and decoder MLP carry the script; everything else stays zero, so
  // the arithmetic is that shape's); none: scriptedModelDimensions(nMels).
  std::optional<speech::WhisperDimensions> dims;
  std::optional<speech::WhisperQuantization> quantization;  // none: float16
};

speech::WhisperDimensions scriptedModelDimensions(std::int64_t nMels);

// Throws std::invalid_argument for a script with repeated or special tokens, one too long
// for the model's width, or an unknown language.
std::map<std::string, speech::Tensor> makeScriptedWeights(const ScriptedModelOptions& options);
void writeScriptedModel(const std::filesystem::path& directory, const ScriptedModelOptions& options);

}  // namespace tovik::tools
