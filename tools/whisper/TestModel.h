#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "speech/WhisperModel.h"

namespace tovik::tools {

// Small Whisper models with random weights in the installed layout, for tests and
// benchmarks. The same seed gives the same weights, in every form: the 8-bit form is the
// float16 form quantised by the loader's own quantiser.
// Outlier channels as trained transformers carry them: `count` channels (the same in every
// layer) whose layer-norm gains and biases are `factor` times larger wherever the norm feeds a
// product (attention and MLP inputs, not the final norms), while the weight columns that read
// those channels are `factor` times smaller. In exact arithmetic the model computes the same
// function; only the activations entering the products change.
struct OutlierChannels {
  int count = 0;
  float factor = 1;
};

// How the weights are made. `uniform`: uniform values quantised by the loader's own quantiser;
// every group of a matrix then spans nearly the same range, which flatters a product that
// treats a row as one range. `gaussian`: normal values, as trained weights are distributed,
// quantised by standardQuantize, so that the groups of a row differ in range as those of
// published models do.
enum class WeightStyle { uniform, gaussian };

struct TestModelOptions {
  speech::WhisperDimensions dims;
  std::optional<speech::WhisperQuantization> quantization;  // none: float16
  std::uint32_t seed = 7;
  OutlierChannels outliers;
  WeightStyle style = WeightStyle::uniform;
};

// The common affine group quantiser of published 8-bit models, written apart from the loader's
// (speech::quantize): per group, the edge of larger magnitude is kept exact and zero falls on a
// level (the scale takes that edge's sign and is fitted to a whole number of steps from zero),
// levels are rounded to nearest and clipped; scales and biases are stored as float16.
speech::QuantizedMatrix standardQuantize(const speech::Tensor& w, int groupSize, int bits);

// The channels `outliers` enlarges in a model of width `width` (distinct, fixed by the seed).
std::vector<std::int64_t> outlierChannels(const TestModelOptions& options, std::int64_t width);

// 80 mels, 24 audio positions, width 64 with 2 heads (a head size of 32, whose attention
// scale is not a power of two), 2 + 2 layers, the multilingual vocabulary of 51866 tokens,
// 32 text positions.
speech::WhisperDimensions smallTestDimensions();
// The shape of large-v3-turbo: 128 mels, 1500 positions, width 1280, 20 heads, 32 encoder
// and 4 decoder layers.
speech::WhisperDimensions largeV3TurboDimensions();

// Every tensor of the weights file by key (plus "alignment_heads", which models carry).
std::map<std::string, speech::Tensor> makeTestWeights(const TestModelOptions& options);
std::string testModelConfig(const TestModelOptions& options);
// The weights with every quantisable layer's float16 weight replaced by its 8-bit (or other)
// form, as the loader's own quantiser gives it (or, for `gaussian`, standardQuantize).
std::map<std::string, speech::Tensor> quantizeWeights(const speech::WhisperDimensions& dims,
                                                      std::map<std::string, speech::Tensor> weights,
                                                      const speech::WhisperQuantization& quantization,
                                                      WeightStyle style = WeightStyle::uniform);

// Writes "config.json" and "weights.safetensors" into `directory` (created if needed).
void writeTestModel(const std::filesystem::path& directory, const TestModelOptions& options);

// Adds `count` tensors to the header of the weights file `file`, its data kept: entry(i) gives
// the i-th as header text ("\"name\":{...}", which may repeat a name). Headers no writer makes
// (a million padded blocks, one name given over and over) without building them as a document.
void extendWeightsHeader(const std::filesystem::path& file, std::int64_t count,
                         const std::function<std::string(std::int64_t)>& entry);
// The header text of one empty tensor "<part>.blocks.<index>.mlp_ln.bias": a block index
// padded into a header with extendWeightsHeader.
std::string paddedBlockEntry(const std::string& part, std::int64_t index);

// q written to a weights file and mapped back, as a loaded model holds its matrices (the file
// is removed; the mapping keeps the data).
speech::QuantizedMatrix mappedFromFile(const speech::QuantizedMatrix& q);

}  // namespace tovik::tools
