#include <charconv>
#include <map>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "speech/WhisperModel.h"
#include "speech/tensor/Safetensors.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

using Kind = Module::Kind;

struct Slot {
  Shape shape;
  Kind kind = Kind::floating;
};

// The blocks of one part, as the configuration counts them and as the file holds them.
struct Blocks {
  std::string prefix;  // "encoder.blocks."
  std::int64_t count = 0;
  std::set<std::int64_t> held;  // indices the file has tensors of
};

// The parameters of a model of the configuration's widths made with one block of each part:
// every block of a part holds what its block 0 holds. Made in place of the whole model, whose
// size follows the claim being checked.
class ModelShape {
 public:
  explicit ModelShape(const WhisperDimensions& dims) {
    WhisperDimensions one = dims;
    one.nAudioLayer = one.nTextLayer = 1;
    one.nAudioCtx = 1;  // the encoder's positions are computed, never read
    WhisperModel model(one, DType::float16, std::nullopt, WhisperAttentionImplementation::reference);
    for (const auto& p : model.parameters()) {
      order_.push_back(p.path);
      slots_.emplace(p.path, Slot{p.shape, p.kind});
    }
    for (auto& [path, module] : model.modules()) {
      if (dynamic_cast<QuantizableModule*>(module)) layers_.insert(path);
    }
  }

  // Parameter paths in the model's order, and the paths of its quantisable layers.
  const std::vector<std::string>& paths() const { return order_; }
  const std::set<std::string>& layers() const { return layers_; }
  bool isLayer(std::string_view path) const { return layers_.contains(std::string(path)); }

  // What `path` (a block's under index 0) takes, its layer stored quantised or not; none for a
  // path the model lacks.
  std::optional<Slot> slot(const std::string& path, const std::optional<WhisperQuantization>& quantized) const {
    const std::size_t dot = path.rfind('.');
    const std::string layer = dot == std::string::npos ? "" : path.substr(0, dot);
    const std::string_view leaf = dot == std::string::npos ? std::string_view(path) : std::string_view(path).substr(dot + 1);
    if (!quantized || !isLayer(layer) || leaf == "bias") {
      const auto it = slots_.find(path);
      return it == slots_.end() ? std::nullopt : std::optional(it->second);
    }
    const Shape& full = slots_.at(layer + ".weight").shape;
    try {
      const Shape words = quantizedWeightShape(full[0], full[1], quantized->groupSize, quantized->bits);
      if (leaf == "weight") return Slot{words, Kind::packed};
      if (leaf == "scales" || leaf == "biases") return Slot{quantizedScalesShape(full[0], full[1], quantized->groupSize)};
    } catch (const TensorError&) {
      throw WhisperModelError(WhisperModelError::Case::badConfig,
                              "a layer width does not divide into quantisation groups of " +
                                  std::to_string(quantized->groupSize) + " at " + std::to_string(quantized->bits) + " bits");
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, Slot> slots_;
  std::set<std::string> layers_;
};

[[noreturn]] void unexpected(const std::string& name) {
  throw ParameterUpdateError("unexpectedKey", "the file has \"" + name + "\", which the model lacks");
}

// The index of a block's tensor name after its part's prefix, when it is one the model makes.
std::optional<std::int64_t> blockIndex(std::string_view name, const Blocks& blocks) {
  const std::string_view rest = name.substr(blocks.prefix.size());
  const std::string_view index = rest.substr(0, rest.find('.'));
  std::int64_t value = -1;
  const auto [end, error] = std::from_chars(index.data(), index.data() + index.size(), value);
  const bool canonical = error == std::errc() && end == index.data() + index.size() && (index.size() == 1 || index.front() != '0');
  if (!canonical || value < 0 || value >= blocks.count) return std::nullopt;
  return value;
}

// The file's tensor names, and which of its layers are stored quantised: where the
// configuration has a quantisation and the file has the layer's scales.
class FileNames {
 public:
  explicit FileNames(const std::optional<WhisperQuantization>& quantization) : quantization_(quantization) {}
  void add(const std::string& name) { names_.insert(name); }
  std::size_t size() const { return names_.size(); }
  bool has(const std::string& name) const { return names_.contains(name); }
  std::optional<WhisperQuantization> storedAs(std::string_view layer) const {
    return quantization_ && has(std::string(layer) + ".scales") ? quantization_ : std::nullopt;
  }

 private:
  std::optional<WhisperQuantization> quantization_;
  std::unordered_set<std::string> names_;
};

// The first parameter the file lacks, in the model's order, block by block: the search ends at
// the first block the file does not complete, so it costs what the file holds, not the count.
[[noreturn]] void reportMissing(const ModelShape& model, const FileNames& file, const Blocks (&parts)[2]) {
  const auto missing = [&](const std::string& name, const Blocks* blocks, std::int64_t index) {
    std::string detail = "no value for \"" + name + "\"";
    if (blocks && !blocks->held.contains(index)) {
      detail += ": the file holds " + std::to_string(blocks->held.size()) + " such blocks, config.json counts " +
                std::to_string(blocks->count);
    }
    throw ParameterUpdateError("missingKey", detail);
  };
  // The names parameter `path` (of block 0) must have in the file as `name` (of block `index`).
  const auto require = [&](const std::string& path, const std::string& name, const Blocks* blocks, std::int64_t index) {
    const std::string layer = name.substr(0, name.rfind('.'));
    const bool quantizedWeight =
        path.ends_with(".weight") && model.isLayer(path.substr(0, path.rfind('.'))) && file.storedAs(layer);
    for (const char* leaf : {"weight", "scales", "biases"}) {
      const std::string wanted = quantizedWeight ? layer + "." + leaf : name;
      if (!file.has(wanted)) missing(wanted, blocks, index);
      if (!quantizedWeight) break;
    }
  };
  for (const std::string& path : model.paths()) {
    if (!path.starts_with(parts[0].prefix) && !path.starts_with(parts[1].prefix)) require(path, path, nullptr, 0);
  }
  for (const Blocks& blocks : parts) {
    for (std::int64_t i = 0; i < blocks.count; ++i) {
      for (const std::string& path : model.paths()) {
        if (!path.starts_with(blocks.prefix)) continue;
        require(path, blocks.prefix + std::to_string(i) + path.substr(blocks.prefix.size() + 1), &blocks, i);
      }
    }
  }
  throw ParameterUpdateError("missingKey", "the file holds fewer tensors than the model has parameters");
}

// The file's tensors against the model the configuration describes, one at a time as the
// file gives them: each is refused the moment it names what the model lacks or cannot take,
// or once the file has named more tensors than the model holds, so a header padded with
// millions of names costs what it takes to reach the first bad one. Whether a layer is stored
// quantised is the file's to say (its scales), which may come after the layer's weight: such
// weights wait until the file's last tensor.
class WeightsComparison {
 public:
  WeightsComparison(const WhisperDimensions& dims, const std::optional<WhisperQuantization>& quantization)
      : model_(dims),
        quantization_(quantization),
        names_(quantization),
        parts_{{"encoder.blocks.", dims.nAudioLayer, {}}, {"decoder.blocks.", dims.nTextLayer, {}}} {
    for (const std::string& path : model_.paths()) capacity_ += copies(path);
    if (quantization_) {
      for (const std::string& layer : model_.layers()) capacity_ += 2 * copies(layer);  // scales and biases
    }
  }

  void entry(const SafetensorsEntry& entry) {
    if (entry.name == "alignment_heads") return;
    std::string path = entry.name;  // under block index 0
    for (Blocks& blocks : parts_) {
      if (!entry.name.starts_with(blocks.prefix)) continue;
      const auto index = blockIndex(entry.name, blocks);
      if (!index) unexpected(entry.name);
      blocks.held.insert(*index);
      const std::size_t tail = entry.name.find('.', blocks.prefix.size());
      path = blocks.prefix + "0" + (tail == std::string::npos ? "" : entry.name.substr(tail));
    }
    const std::size_t dot = entry.name.rfind('.');
    const std::string layer = dot == std::string::npos ? "" : entry.name.substr(0, dot);
    const std::string_view leaf = dot == std::string::npos ? std::string_view() : std::string_view(entry.name).substr(dot + 1);
    const bool ofLayer = model_.isLayer(path.substr(0, path.rfind('.')));
    if (ofLayer && leaf == "weight" && quantization_) {
      waiting_.push_back({entry.name, std::move(path), entry.dtype, entry.shape});
    } else {
      if (ofLayer && leaf == "scales") scaled_.insert(layer);
      if (ofLayer && leaf == "biases") biased_.insert(layer);
      const bool quantisedPart = ofLayer && (leaf == "scales" || leaf == "biases");
      compare(entry.name, path, entry.dtype, entry.shape, quantisedPart ? quantization_ : std::nullopt);
    }
    names_.add(entry.name);
    // Only a name given again gets here past what the model holds.
    if (++named_ > capacity_) {
      throw ParameterUpdateError("unexpectedKey", "the file names more tensors than the " + std::to_string(capacity_) +
                                                      " the model holds");
    }
  }

  // After the file's last tensor: the weights that waited, then whatever the file lacks.
  void finish() const {
    for (const Waiting& weight : waiting_) {
      compare(weight.name, weight.path, weight.dtype, weight.shape,
              names_.storedAs(std::string_view(weight.name).substr(0, weight.name.rfind('.'))));
    }
    for (const std::string& layer : biased_) {
      if (!scaled_.contains(layer)) unexpected(layer + ".biases");
    }
    // Every tensor named a distinct parameter: all are there when their count is the model's.
    std::int64_t expected = 2 * static_cast<std::int64_t>(scaled_.size());
    for (const std::string& path : model_.paths()) expected += copies(path);
    if (static_cast<std::int64_t>(names_.size()) != expected) reportMissing(model_, names_, parts_);
  }

 private:
  struct Waiting {
    std::string name, path;
    DType dtype;
    Shape shape;
  };

  // How many parameters (or layers) `path` of block 0 stands for.
  std::int64_t copies(const std::string& path) const {
    for (const Blocks& blocks : parts_) {
      if (path.starts_with(blocks.prefix)) return blocks.count;
    }
    return 1;
  }

  // The tensor `name` against the parameter `path` (of block 0) stored as `storedAs` says.
  void compare(const std::string& name, const std::string& path, DType dtype, const Shape& shape,
               const std::optional<WhisperQuantization>& storedAs) const {
    const auto slot = model_.slot(path, storedAs);
    if (!slot) unexpected(name);
    const bool kindFits = slot->kind == Kind::floating ? isFloating(dtype) : dtype == DType::uint32;
    if (!kindFits) throw ParameterUpdateError("wrongType", "\"" + name + "\" has data type " + std::string(dtypeName(dtype)));
    if (shape != slot->shape) {
      throw ParameterUpdateError("shapeMismatch", "\"" + name + "\" has shape " + shapeString(shape) + ", expected " +
                                                      shapeString(slot->shape));
    }
  }

  const ModelShape model_;
  const std::optional<WhisperQuantization> quantization_;
  FileNames names_;
  Blocks parts_[2];
  std::int64_t capacity_ = 0, named_ = 0;
  std::set<std::string> scaled_, biased_;  // layers the file has scales, biases of
  std::vector<Waiting> waiting_;
};

// How many tensors the file's header gives between two asks whether to stop.
constexpr std::int64_t kTensorsPerAsk = 64;

}  // namespace

void WhisperModel::checkWeights(const WhisperDimensions& dims, const std::optional<WhisperQuantization>& quantization,
                                const SafetensorsLayout& file) {
  WeightsComparison comparison(dims, quantization);
  for (const SafetensorsEntry& entry : file.entries) comparison.entry(entry);
  comparison.finish();
}

SafetensorsLayout WhisperModel::checkWeightsFile(const WhisperDimensions& dims,
                                                 const std::optional<WhisperQuantization>& quantization,
                                                 std::span<const std::byte> file,
                                                 const std::function<void()>& beforeTensors) {
  WeightsComparison comparison(dims, quantization);
  std::int64_t given = 0;
  SafetensorsLayout layout = parseSafetensors(
      file,
      [&](const SafetensorsEntry& entry) {
        if (beforeTensors && given++ % kTensorsPerAsk == 0) beforeTensors();
        comparison.entry(entry);
      },
      beforeTensors);
  comparison.finish();
  return layout;
}

}  // namespace tovik::speech
