/*
 * Makes Whisper models from a seed: the weights, their quantised form, the matching config and the
 * two files on disk. makeTestWeights asks a WhisperModel for its parameter list and fills each
 * tensor from its own random stream, then applies the outlier channels and, last, quantizeWeights,
 * because the outlier step scales float columns that packed levels no longer have. quantizeWeights
 * picks the speech library's quantiser or standardQuantize according to the weight style. The
 * remaining functions rework files that already exist or are temporary: one grows a safetensors
 * header in place, another sends a quantised matrix through a file and back.
 */
#include "tools/whisper/TestModel.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <nlohmann/json.hpp>

#include "speech/tensor/Half.h"
#include "speech/tensor/Safetensors.h"

namespace tovik::tools {

using namespace speech;

namespace {

// Scrambles 64 bits so that neighbouring inputs give unrelated outputs. The addition comes first
// because the shifts and multiplications alone would map zero to zero.
std::uint64_t splitmix(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  return x ^ (x >> 31);
}

// Uniform values of mean `mean` and standard deviation `sd`, a pure function of (seed,
// tensor, index) so that filling in parallel stays deterministic.
Tensor randomFloat16(const Shape& shape, std::uint64_t stream, float mean, float sd) {
  Tensor t = Tensor::empty(shape, DType::float16);
  std::uint16_t* p = t.mutableData<std::uint16_t>();
  const std::int64_t n = t.numel();
  // A uniform value on [-h, h] has standard deviation h/√3, so h is sd·√3: an sd of 0.1 spreads
  // over about ±0.173.
  const float half = sd * std::sqrt(3.0f);
#pragma omp parallel for schedule(static)
  for (std::int64_t i = 0; i < n; ++i) {
    // The product binds tighter than the xor, so the index is spread over 64 bits before it meets
    // the stream. No state passes from one i to the next, which is what lets the loop run in any
    // thread order.
    const std::uint64_t r = splitmix(stream ^ static_cast<std::uint64_t>(i) * 0xd1342543de82ef95ull);
    // The top 24 bits fit a float exactly, so the conversion can't round u up to 1.
    const float u = static_cast<float>(r >> 40) * (1.0f / 16777216.0f);  // [0, 1)
    p[i] = floatToHalf(mean + (2.0f * u - 1.0f) * half);
  }
  return t;
}

// Normal values of mean `mean` and standard deviation `sd`: Box–Muller on the same streams, each
// pair of uniforms giving two values.
Tensor normalFloat16(const Shape& shape, std::uint64_t stream, float mean, float sd) {
  Tensor t = Tensor::empty(shape, DType::float16);
  std::uint16_t* p = t.mutableData<std::uint16_t>();
  const std::int64_t n = t.numel();
#pragma omp parallel for schedule(static)
  // An odd n still needs a last pair: n = 5 gives 3 pairs, and the third writes only p[4].
  for (std::int64_t pair = 0; pair < (n + 1) / 2; ++pair) {
    const std::uint64_t r = splitmix(stream ^ static_cast<std::uint64_t>(pair) * 0xd1342543de82ef95ull);
    // The added half keeps u1 above zero, where the logarithm would be infinite. u2 takes the low
    // 24 bits, which do not overlap the 24 that u1 uses.
    const float u1 = (static_cast<float>(r >> 40) + 0.5f) / 16777216.0f, u2 = static_cast<float>(r & 0xffffffu) / 16777216.0f;
    const float radius = sd * std::sqrt(-2.0f * std::log(u1)), angle = 6.2831853f * u2;
    p[2 * pair] = floatToHalf(mean + radius * std::cos(angle));
    if (2 * pair + 1 < n) p[2 * pair + 1] = floatToHalf(mean + radius * std::sin(angle));
  }
  return t;
}

bool endsWith(const std::string& s, const std::string& tail) { return s.ends_with(tail); }

// Multiplies the given channels of a [C] vector, or the given columns of an [R, C] matrix, by
// `factor`, in the tensor's own type.
void scaleChannels(Tensor& t, const std::vector<std::int64_t>& channels, float factor) {
  // A [C] vector counts as a single row, so norms and matrices share the same loop.
  const std::int64_t cols = t.dim(-1), rows = t.numel() / cols;
  std::vector<float> v = t.toVector();
  for (std::int64_t r = 0; r < rows; ++r) {
    for (const std::int64_t c : channels) v[static_cast<std::size_t>(r * cols + c)] *= factor;
  }
  t = Tensor::fromFloats(t.shape(), v).cast(t.dtype());
}

// Norms that feed products, each with the weights that read its output.
void addOutliers(const TestModelOptions& options, std::map<std::string, Tensor>& weights) {
  const auto& d = options.dims;
  const float k = options.outliers.factor;
  // The norm's gain and bias grow by k on the chosen channels, and the readers' columns for those
  // channels shrink by k, so (k·g)·(w/k) leaves each product as it was. A reader left out of the
  // list would see inputs k times too large and change the model's function.
  const auto scaleNorm = [&](const std::string& norm, const std::vector<std::string>& readers, std::int64_t width) {
    const std::vector<std::int64_t> channels = outlierChannels(options, width);
    scaleChannels(weights.at(norm + ".weight"), channels, k);
    scaleChannels(weights.at(norm + ".bias"), channels, k);
    for (const auto& reader : readers) scaleChannels(weights.at(reader + ".weight"), channels, 1.0f / k);
  };
  // In cross attention only the query is listed, since keys and values read the encoder's output
  // rather than this norm's.
  const auto block = [&](const std::string& b, std::int64_t width, bool cross) {
    scaleNorm(b + "attn_ln", {b + "attn.query", b + "attn.key", b + "attn.value"}, width);
    if (cross) scaleNorm(b + "cross_attn_ln", {b + "cross_attn.query"}, width);
    scaleNorm(b + "mlp_ln", {b + "mlp1"}, width);
  };
  for (std::int64_t i = 0; i < d.nAudioLayer; ++i) block("encoder.blocks." + std::to_string(i) + ".", d.nAudioState, false);
  for (std::int64_t i = 0; i < d.nTextLayer; ++i) block("decoder.blocks." + std::to_string(i) + ".", d.nTextState, true);
}

}  // namespace

// Draws channels by chaining splitmix from the seed and skipping repeats. The result depends only
// on seed, count and width, so separate calls for norms of the same width agree, and a smaller
// count gives a prefix of a larger one's list. The count is capped at the width because the loop
// could otherwise never find another distinct channel.
std::vector<std::int64_t> outlierChannels(const TestModelOptions& options, std::int64_t width) {
  std::vector<std::int64_t> channels;
  std::uint64_t state = options.seed * 0x9e3779b97f4a7c15ull + 0x5bd1e995ull;
  while (static_cast<std::int64_t>(channels.size()) < std::min<std::int64_t>(options.outliers.count, width)) {
    state = splitmix(state);
    const auto c = static_cast<std::int64_t>(state % static_cast<std::uint64_t>(width));
    if (std::find(channels.begin(), channels.end(), c) == channels.end()) channels.push_back(c);
  }
  return channels;
}

WhisperDimensions smallTestDimensions() {
  WhisperDimensions d;
  d.nMels = 80;
  d.nAudioCtx = 24;
  d.nAudioState = 64;
  d.nAudioHead = 2;
  d.nAudioLayer = 2;
  d.nVocab = 51866;
  d.nTextCtx = 32;
  d.nTextState = 64;
  d.nTextHead = 2;
  d.nTextLayer = 2;
  return d;
}

WhisperDimensions largeV3TurboDimensions() {
  WhisperDimensions d;
  d.nMels = 128;
  d.nAudioCtx = 1500;
  d.nAudioState = 1280;
  d.nAudioHead = 20;
  d.nAudioLayer = 32;
  d.nVocab = 51866;
  d.nTextCtx = 448;
  d.nTextState = 1280;
  d.nTextHead = 20;
  d.nTextLayer = 4;
  return d;
}

// Works on float32 values, one group at a time: find the range, fit scale and bias, round both to
// float16, then compute levels against the rounded pair. The column count must be a multiple of
// groupSize, and groups is the number of scales per row.
QuantizedMatrix standardQuantize(const Tensor& w, int groupSize, int bits) {
  const std::int64_t rows = w.dim(0), cols = w.dim(1), groups = cols / groupSize;
  const Tensor v = w.toFloat32();
  const float top = static_cast<float>((1 << bits) - 1);
  QuantizedMatrix q;
  q.groupSize = groupSize;
  q.bits = bits;
  // Must start as zeros, because levels are OR-ed into the words; scales and biases are assigned
  // outright and can start uninitialised.
  q.weight = Tensor::zeros(quantizedWeightShape(rows, cols, groupSize, bits), DType::uint32);
  q.scales = Tensor::empty(quantizedScalesShape(rows, cols, groupSize), DType::float16);
  q.biases = Tensor::empty(quantizedScalesShape(rows, cols, groupSize), DType::float16);
  auto* words = q.weight.mutableData<std::uint32_t>();
  auto* scales = q.scales.mutableData<std::uint16_t>();
  auto* biases = q.biases.mutableData<std::uint16_t>();
#pragma omp parallel for schedule(static)
  for (std::int64_t r = 0; r < rows; ++r) {  // a row fills whole words
    for (std::int64_t g = 0; g < groups; ++g) {
      const float* x = v.data<float>() + r * cols + g * groupSize;
      float lo = x[0], hi = x[0];
      for (int i = 1; i < groupSize; ++i) {
        lo = std::min(lo, x[i]);
        hi = std::max(hi, x[i]);
      }
      const bool lowEdge = std::fabs(lo) > std::fabs(hi);
      // The floor keeps a constant group from getting a zero scale, which is a divisor below; 1e-7
      // is still non-zero as float16.
      float scale = std::max((hi - lo) / top, 1e-7f);
      if (!lowEdge) scale = -scale;
      const float edge = lowEdge ? lo : hi;
      // With 8 bits, lo = -1 and hi = 0.5, the scale starts at 1.5/255 and edge/scale is -170
      // steps. The scale becomes -1/-170 and the bias -1, so zero lands on level 170 and 0.5 on
      // 255. With the signs swapped the scale is negative and the bias is hi. An all-zero group
      // has no steps: its bias is 0 and its levels are 0.
      const float steps = std::nearbyint(edge / scale);
      if (steps != 0.0f) scale = edge / steps;
      const float bias = steps == 0.0f ? 0.0f : edge;
      const std::uint16_t scaleHalf = floatToHalf(scale), biasHalf = floatToHalf(bias);
      scales[r * groups + g] = scaleHalf;
      biases[r * groups + g] = biasHalf;
      // Levels are fitted to the float16 values that are stored, not to the exact ones, so the
      // rounding of scale and bias is partly made up for.
      const float s16 = halfToFloat(scaleHalf), b16 = halfToFloat(biasHalf);
      for (int i = 0; i < groupSize; ++i) {
        // The clamp is needed because the rounded scale and bias can push an end of the range just
        // past 0 or top.
        const auto level = static_cast<std::uint64_t>(std::clamp(std::nearbyint((x[i] - b16) / s16), 0.0f, top));
        const std::int64_t bit = (r * cols + g * groupSize + i) * bits;
        // Levels are packed from the low bits up, and one may straddle two words: with 6 bits,
        // element 5 of a row starts at bit 30, leaving 2 bits in this word and 4 in the next.
        // Widths that divide 32 never straddle.
        words[bit / 32] |= static_cast<std::uint32_t>(level << (bit % 32));
        if (bit % 32 + bits > 32) words[bit / 32 + 1] |= static_cast<std::uint32_t>(level >> (32 - bit % 32));
      }
    }
  }
  return q;
}

std::map<std::string, Tensor> quantizeWeights(const WhisperDimensions& dims, std::map<std::string, Tensor> weights,
                                              const WhisperQuantization& quantization, WeightStyle style) {
  // Built only for its module list, which tells the quantisable layers apart by type; its own
  // parameter values are not used.
  WhisperModel model(dims, DType::float16, std::nullopt, WhisperAttentionImplementation::fused);
  std::map<std::string, Tensor> out;
  for (auto& [path, module] : model.modules()) {
    if (!dynamic_cast<QuantizableModule*>(module)) continue;
    const auto found = weights.find(path + ".weight");
    if (found == weights.end()) continue;
    const QuantizedMatrix q = style == WeightStyle::gaussian ? standardQuantize(found->second, quantization.groupSize, quantization.bits)
                                                              : quantize(found->second, quantization.groupSize, quantization.bits);
    weights.erase(found);
    out[path + ".weight"] = q.weight;
    out[path + ".scales"] = q.scales;
    out[path + ".biases"] = q.biases;
  }
  // Moves over what was not quantised, such as norms, biases and embeddings of other module types,
  // without copying the tensors' map entries.
  out.merge(weights);
  return out;
}

std::map<std::string, Tensor> makeTestWeights(const TestModelOptions& options) {
  // The model itself lists its parameters, so the generator cannot drift from it.
  WhisperModel model(options.dims, DType::float16, std::nullopt, WhisperAttentionImplementation::fused);
  std::map<std::string, Tensor> out;
  std::uint64_t index = 0;
  const auto fill = options.style == WeightStyle::gaussian ? normalFloat16 : randomFloat16;
  for (const auto& p : model.parameters()) {
    // The stream follows from the seed and the parameter's place in the model's list, not its
    // name, so reordering the parameters changes the weights.
    const std::uint64_t stream = splitmix(options.seed * 0x100000001b3ull + ++index) ;
    const std::string& key = p.path;
    Tensor t;
    if (endsWith(key, "ln.weight") || endsWith(key, "ln_post.weight")) {
      t = fill(p.shape, stream, 1.0f, 0.1f);
    } else if (endsWith(key, ".bias")) {
      t = fill(p.shape, stream, 0.0f, 0.05f);
    } else if (key == "decoder.positional_embedding") {
      t = fill(p.shape, stream, 0.0f, 0.2f);
    } else if (key == "decoder.token_embedding.weight") {
      t = fill(p.shape, stream, 0.0f, 0.5f);
    } else {
      // Fan-in scaling keeps activations of order one through the layers.
      std::int64_t fanIn = 1;
      // The product of all dimensions but the first: a [64, 64] matrix has fan-in 64 and so an sd
      // of 1/8.
      for (std::size_t i = 1; i < p.shape.size(); ++i) fanIn *= p.shape[i];
      const float sd = 1.0f / std::sqrt(static_cast<float>(fanIn));
      t = fill(p.shape, stream, 0.0f, sd);
    }
    out[key] = t;
  }
  Tensor heads = Tensor::empty({2, 2}, DType::int64);
  // Gives two identical rows, (0, 1) and (0, 1).
  for (int i = 0; i < 4; ++i) heads.mutableData<std::int64_t>()[i] = i % 2;
  out["alignment_heads"] = heads;
  if (options.outliers.count > 0) addOutliers(options, out);
  if (options.quantization) return quantizeWeights(options.dims, std::move(out), *options.quantization, options.style);
  return out;
}

std::string testModelConfig(const TestModelOptions& options) {
  const auto& d = options.dims;
  nlohmann::json config = {{"n_mels", d.nMels},           {"n_audio_ctx", d.nAudioCtx},
                           {"n_audio_state", d.nAudioState}, {"n_audio_head", d.nAudioHead},
                           {"n_audio_layer", d.nAudioLayer}, {"n_vocab", d.nVocab},
                           {"n_text_ctx", d.nTextCtx},     {"n_text_state", d.nTextState},
                           {"n_text_head", d.nTextHead},   {"n_text_layer", d.nTextLayer},
                           {"model_type", "whisper"}};
  if (options.quantization) {
    config["quantization"] = {{"group_size", options.quantization->groupSize}, {"bits", options.quantization->bits}};
  }
  return config.dump(2);
}

void writeTestModel(const std::filesystem::path& directory, const TestModelOptions& options) {
  std::filesystem::create_directories(directory);
  std::ofstream(directory / "config.json") << testModelConfig(options);
  writeSafetensors(directory / "weights.safetensors", makeTestWeights(options));
}

// Reads the whole file into memory before reopening it with truncation, then writes length,
// extended header and the old data. Tensor offsets count from the start of the data section, so
// they stay right although the header grows. The header needs at least one entry already, as each
// new one is preceded by a comma.
void extendWeightsHeader(const std::filesystem::path& file, std::int64_t count,
                         const std::function<std::string(std::int64_t)>& entry) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::uint64_t length = 0;
  // The length is little-endian, so the bytes are taken from the last to the first; a file shorter
  // than 8 bytes makes at() throw.
  for (int i = 7; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(bytes.at(static_cast<std::size_t>(i)));
  std::string header = bytes.substr(8, length);
  while (!header.empty() && header.back() == ' ') header.pop_back();
  header.pop_back();  // the closing brace
  for (std::int64_t i = 0; i < count; ++i) header += "," + entry(i);
  header += "}";
  while ((8 + header.size()) % 8 != 0) header.push_back(' ');
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const std::uint64_t newLength = header.size();
  for (int i = 0; i < 8; ++i) out.put(static_cast<char>((newLength >> (8 * i)) & 0xff));
  out << header;
  out.write(bytes.data() + 8 + length, static_cast<std::streamsize>(bytes.size() - 8 - length));
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string paddedBlockEntry(const std::string& part, std::int64_t index) {
  return "\"" + part + ".blocks." + std::to_string(index) +
         ".mlp_ln.bias\":{\"dtype\":\"F16\",\"shape\":[0],\"data_offsets\":[0,0]}";
}

speech::QuantizedMatrix mappedFromFile(const speech::QuantizedMatrix& q) {
  static std::atomic<int> count{0};
  // The process id separates concurrent test processes, and the atomic counter separates calls
  // within one.
  const auto path = std::filesystem::temp_directory_path() /
                    ("tovik-mapped-" + std::to_string(::getpid()) + "-" + std::to_string(count++) + ".safetensors");
  speech::writeSafetensors(path, {{"weight", q.weight}, {"scales", q.scales}, {"biases", q.biases}});
  auto tensors = speech::readSafetensors(path);
  std::filesystem::remove(path);
  speech::QuantizedMatrix out;
  out.weight = tensors.at("weight");
  out.scales = tensors.at("scales");
  out.biases = tensors.at("biases");
  // Group size and bits are not written to the file, so they come from q.
  out.groupSize = q.groupSize;
  out.bits = q.bits;
  return out;
}

}  // namespace tovik::tools
