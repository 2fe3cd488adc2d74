#include <syslog.h>

#include <nlohmann/json.hpp>

#include "core/support/RegularFile.h"
#include "speech/WhisperModel.h"
#include "speech/tensor/Safetensors.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

using Case = WhisperModelError::Case;

// The decoding of the configuration: the ten dimensions, then the optional quantisation.
// Throws std::runtime_error with the reason, which the caller reports as badConfig.
WhisperDimensions decodeDimensions(const nlohmann::json& root) {
  if (!root.is_object()) throw std::runtime_error("the root is not an object");
  WhisperDimensions d;
  const std::pair<const char*, std::int64_t*> keys[] = {
      {"n_mels", &d.nMels},         {"n_audio_ctx", &d.nAudioCtx},   {"n_audio_state", &d.nAudioState},
      {"n_audio_head", &d.nAudioHead}, {"n_audio_layer", &d.nAudioLayer}, {"n_vocab", &d.nVocab},
      {"n_text_ctx", &d.nTextCtx},  {"n_text_state", &d.nTextState}, {"n_text_head", &d.nTextHead},
      {"n_text_layer", &d.nTextLayer}};
  for (const auto& [key, field] : keys) {
    const auto it = root.find(key);
    if (it == root.end()) throw std::runtime_error(std::string("key \"") + key + "\" is missing");
    if (!it->is_number_integer()) throw std::runtime_error(std::string("key \"") + key + "\" is not an integer");
    *field = it->get<std::int64_t>();
  }
  return d;
}

std::optional<WhisperQuantization> decodeQuantization(const nlohmann::json& root) {
  const auto it = root.find("quantization");
  if (it == root.end() || it->is_null()) return std::nullopt;
  if (!it->is_object()) throw std::runtime_error("\"quantization\" is not an object");
  WhisperQuantization q;
  for (const auto& [key, field] : {std::pair<const char*, int*>{"group_size", &q.groupSize}, {"bits", &q.bits}}) {
    const auto v = it->find(key);
    if (v == it->end()) throw std::runtime_error(std::string("key \"") + key + "\" is missing in \"quantization\"");
    if (!v->is_number_integer() || v->get<std::int64_t>() < INT32_MIN || v->get<std::int64_t>() > INT32_MAX) {
      throw std::runtime_error(std::string("key \"") + key + "\" is not an integer");
    }
    *field = v->get<int>();
  }
  return q;
}

// Far above any model's configuration (a few hundred bytes).
constexpr std::uint64_t kMaxConfigBytes = 1 << 20;

// The model's files are read only as regular files, opened without waiting: a pipe in their
// place would hold the load, and the quit, for ever, and a device never ends. Anything else is
// refused at once for what it is; a file that is not there or cannot be opened or read is the
// model's missing file.
void requireModelFile(const RegularFile& file, const char* name) {
  switch (file.status()) {
    case RegularFile::Status::open: return;
    case RegularFile::Status::notAFile: throw WhisperModelError(Case::notAFile, name);
    case RegularFile::Status::tooLarge: throw WhisperModelError(Case::tooLarge, name);
    case RegularFile::Status::missing:
    case RegularFile::Status::failed: break;
  }
  throw WhisperModelError(Case::missingFile, name);
}

std::string readConfigurationText(const std::filesystem::path& directory) {
  RegularFile file(directory / "config.json", kMaxConfigBytes);
  std::optional<std::string> text = file.readAll(kMaxConfigBytes);
  requireModelFile(file, "config.json");
  return std::move(*text);
}

std::shared_ptr<const MappedFile> mapWeights(const std::filesystem::path& directory) {
  const RegularFile file(directory / "weights.safetensors");
  requireModelFile(file, "weights.safetensors");
  return std::make_shared<const MappedFile>(file);
}

struct Configuration {
  WhisperDimensions dims;
  std::optional<WhisperQuantization> quantization;
};

// "config.json" of the folder, read, decoded and checked.
Configuration readConfiguration(const std::filesystem::path& directory) {
  const std::string text = readConfigurationText(directory);
  Configuration c;
  const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
  try {
    if (root.is_discarded()) throw std::runtime_error("not valid JSON");
    c.dims = decodeDimensions(root);
    c.quantization = decodeQuantization(root);
  } catch (const std::runtime_error& e) {
    ::syslog(LOG_ERR, "Tovik: unreadable Whisper config.json: %s", e.what());
    throw WhisperModelError(Case::badConfig, e.what());
  }
  if (root.is_object()) {
    const auto q = root.find("quantization");
    if (q != root.end() && q->is_object()) {
      const auto mode = q->find("mode");
      if (mode != q->end() && mode->is_string() && mode->get<std::string>() != "affine") {
        throw WhisperModelError(Case::unsupportedQuantization, "mode " + mode->get<std::string>());
      }
    }
  }
  if (c.quantization) {
    if (!isSupportedBits(c.quantization->bits)) {
      throw WhisperModelError(Case::unsupportedQuantization, std::to_string(c.quantization->bits) + " bits");
    }
    if (!isSupportedGroupSize(c.quantization->groupSize)) {
      throw WhisperModelError(Case::unsupportedQuantization, "group size " + std::to_string(c.quantization->groupSize));
    }
  }
  WhisperModel::checkDimensions(c.dims);
  return c;
}

// A width that does not divide into the quantisation's groups is a configuration that does
// not fit the model: reported as such, not as a failed computation later.
template <class Select>
void quantizeSelected(WhisperModel& model, int groupSize, int bits, Select select, const std::function<void()>& beforeLayer) {
  try {
    model.quantizeLayers(groupSize, bits, select, beforeLayer);
  } catch (const TensorError&) {
    throw WhisperModelError(Case::badConfig, "a layer width does not divide into quantisation groups of " +
                                                 std::to_string(groupSize) + " at " + std::to_string(bits) + " bits");
  }
}

bool inScope(WhisperModel::LoadTimeQuantization::Scope scope, const std::string& path) {
  switch (scope) {
    case WhisperModel::LoadTimeQuantization::Scope::all: return true;
    case WhisperModel::LoadTimeQuantization::Scope::encoder: return path.starts_with("encoder.");
    case WhisperModel::LoadTimeQuantization::Scope::decoder: return path.starts_with("decoder.");
  }
  return false;
}

}  // namespace

void WhisperModel::checkDimensions(const WhisperDimensions& d) {
  const auto bad = [](const std::string& why) { throw WhisperModelError(Case::badConfig, why); };
  // Far above any Whisper model, low enough that no size computed from them overflows.
  constexpr std::int64_t kLimit = 1 << 20;
  const std::pair<const char*, std::int64_t> all[] = {
      {"n_mels", d.nMels},         {"n_audio_ctx", d.nAudioCtx},   {"n_audio_state", d.nAudioState},
      {"n_audio_head", d.nAudioHead}, {"n_audio_layer", d.nAudioLayer}, {"n_vocab", d.nVocab},
      {"n_text_ctx", d.nTextCtx},  {"n_text_state", d.nTextState}, {"n_text_head", d.nTextHead},
      {"n_text_layer", d.nTextLayer}};
  for (const auto& [key, value] : all) {
    if (value < 1 || value > kLimit) bad(std::string(key) + " = " + std::to_string(value) + " is out of range");
  }
  if (d.nMels != 80 && d.nMels != 128) bad("n_mels must be 80 or 128, not " + std::to_string(d.nMels));
  if (d.nAudioState % d.nAudioHead != 0) bad("n_audio_state is not a multiple of n_audio_head");
  if (d.nTextState % d.nTextHead != 0) bad("n_text_state is not a multiple of n_text_head");
  if (d.nAudioState % 2 != 0 || d.nAudioState < 4) bad("n_audio_state must be even");
  if (d.nAudioState != d.nTextState) bad("n_audio_state and n_text_state differ");
  if (d.nAudioCtx * d.nAudioState > (std::int64_t{1} << 28)) bad("n_audio_ctx × n_audio_state is too large");
  // The special tokens sit at the end of the vocabulary and the language tokens between
  // them; a vocabulary outside this range has tokens the tokenizer cannot name, or more
  // languages than its table holds.
  if (d.nVocab < 51864) bad("n_vocab " + std::to_string(d.nVocab) + " is smaller than the tokenizer's 51864");
  if (d.numLanguages() > 100) {
    bad("n_vocab " + std::to_string(d.nVocab) + " implies " + std::to_string(d.numLanguages()) +
        " languages; the language table has 100");
  }
}

std::unique_ptr<WhisperModel> WhisperModel::load(const std::filesystem::path& directory,
                                                 WhisperAttentionImplementation attention,
                                                 std::optional<LoadTimeQuantization> quantizeOnLoad,
                                                 const LoadControl& control) {
  const Configuration configuration = readConfiguration(directory);
  const WhisperDimensions& dims = configuration.dims;
  const std::optional<WhisperQuantization>& quantization = configuration.quantization;
  const auto stopIfAsked = [&control] {
    if (control.stopRequested && control.stopRequested()) throw CancellationError();
  };
  stopIfAsked();

  // Mapped, not read: before anything of the model is made or the weights are read, their
  // header is compared with the model.
  std::shared_ptr<const MappedFile> file = mapWeights(directory);
  const SafetensorsLayout layout = checkWeightsFile(dims, quantization, file->bytes(), stopIfAsked);
  if (control.configured) control.configured(dims);
  // A 16-bit model quantised while it loads reads each weight once: its pages come in as it is
  // quantised and go back after (QuantizableModule::quantize), instead of the whole file first.
  const bool quantizedHere = quantizeOnLoad && !quantization;
  const std::weak_ptr<const MappedFile> source = file;
  std::map<std::string, Tensor> weights =
      readSafetensors(std::move(file), layout, quantizedHere ? Residency::onDemand : Residency::populated, stopIfAsked);
  weights.erase("alignment_heads");
  checkTrainedValues(weights);

  DType dtype = DType::float16;
  if (const auto it = weights.find("encoder.conv1.weight"); it != weights.end() && isFloating(it->second.dtype())) {
    dtype = it->second.dtype();
  }
  auto model = std::make_unique<WhisperModel>(dims, dtype, quantization, attention);

  if (quantization) {
    quantizeSelected(*model, quantization->groupSize, quantization->bits,
                     [&](const std::string& path) { return weights.contains(path + ".scales"); }, stopIfAsked);
  }
  model->update(weights);

  if (quantizeOnLoad && !quantization) {
    if (!isSupportedBits(quantizeOnLoad->bits)) {
      throw WhisperModelError(Case::unsupportedQuantization, std::to_string(quantizeOnLoad->bits) + " bits");
    }
    if (!isSupportedGroupSize(quantizeOnLoad->groupSize)) {
      throw WhisperModelError(Case::unsupportedQuantization, "group size " + std::to_string(quantizeOnLoad->groupSize));
    }
    const auto scope = quantizeOnLoad->scope;
    quantizeSelected(*model, quantizeOnLoad->groupSize, quantizeOnLoad->bits,
                     [scope](const std::string& path) { return inScope(scope, path); }, stopIfAsked);
  }
  model->prepareWindows(stopIfAsked);
  model->weightsFile_ = source;
  // Written in place while it was read: what was read is not the file's.
  if (model->weightsFileChanged()) throw SafetensorsError("changed", "the file changed while it was read");
  return model;
}

bool WhisperModel::weightsFileChanged() const {
  const std::shared_ptr<const MappedFile> file = weightsFile_.lock();
  return file && !file->isIntact();
}

}  // namespace tovik::speech
