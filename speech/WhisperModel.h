#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error/Error.h"
#include "speech/tensor/Module.h"
#include "speech/tensor/Ops.h"
#include "speech/tensor/PackedAttention.h"

namespace tovik::speech {

struct SafetensorsLayout;
class MappedFile;

// The ten dimensions of a model's "config.json".
struct WhisperDimensions {
  std::int64_t nMels = 0;
  std::int64_t nAudioCtx = 0;
  std::int64_t nAudioState = 0;
  std::int64_t nAudioHead = 0;
  std::int64_t nAudioLayer = 0;
  std::int64_t nVocab = 0;
  std::int64_t nTextCtx = 0;
  std::int64_t nTextState = 0;
  std::int64_t nTextHead = 0;
  std::int64_t nTextLayer = 0;

  bool isMultilingual() const { return nVocab > 51864; }
  std::int64_t numLanguages() const { return nVocab - 51765 - (isMultilingual() ? 1 : 0); }
  bool operator==(const WhisperDimensions&) const = default;
};

// The quantisation stored in a model's configuration.
struct WhisperQuantization {
  int groupSize = 64;
  int bits = 8;
  bool operator==(const WhisperQuantization&) const = default;
};

enum class WhisperAttentionImplementation { fused, reference };

// Keys and values of one decoder block for one decoding, [batch, heads, positions, head size].
// The self-attention's are made once for `capacity` positions (the decoder sets its text
// context) and written in place, `length` of them in use: a step copies only its own row. A
// copy of the cache shares that storage; setting `length` back rewinds it.
struct LayerCache {
  Tensor selfKeys, selfValues;
  Tensor crossKeys, crossValues;
  // Where the model's kernels may round (modelKernelsRound): the cross-attention's keys and
  // values packed once in 16 bits, in place of the two above.
  PackedKeysValues crossPacked;
  std::int64_t length = 0;
  std::int64_t capacity = 0;
  bool hasCross() const { return crossPacked.defined() || (crossKeys.defined() && crossValues.defined()); }
};

class WhisperModelError : public Error {
 public:
  // notAFile and tooLarge: a model file that is there but is no regular file (a pipe, a device,
  // a folder) or is larger than any such file can be; both are refused unread. resized: an
  // installed model's file that is no longer the size it was installed with (cut or grown).
  // changed: an installed model's file whose content is no longer what its install verified
  // (its digest differs). untrained: weights that cannot be a trained model (a normalisation's
  // gains all zero, a value that is not finite); the payload names the tensor and why.
  enum class Case { missingFile, badConfig, unsupportedQuantization, notAFile, tooLarge, resized, changed, untrained };
  WhisperModelError(Case c, std::string payload);
  Case errorCase() const { return case_; }
  const std::string& payload() const { return payload_; }

 private:
  Case case_;
  std::string payload_;
};

class MultiHeadAttention : public Module {
 public:
  MultiHeadAttention(std::int64_t nState, std::int64_t nHead, WhisperAttentionImplementation implementation);
  // With `residual`, the output projection adds into it (and returns it) in the product's pass.
  Tensor operator()(const Tensor& x, AttentionMask mask, LayerCache* cache,
                    Tensor* residual = nullptr) const;  // self-attention
  Tensor crossAttend(const Tensor& x, const Tensor& features, LayerCache* cache, Tensor* residual = nullptr) const;
  // The cross-attention keys and values of `features` into `cache` (packed where the kernels may round).
  void fillCross(const Tensor& features, LayerCache& cache) const;
  // See Linear::prepareProducts: `windowRows` for the projections of the attended positions
  // (every one in self-attention; the key and value of the window in cross-attention).
  void prepareProducts(std::int64_t windowRows, bool cross) const;
  float scale() const { return scale_; }
  void setOnlyManyRows();  // see QuantizableModule::setOnlyManyRows
  void setTokenPassRows(std::int64_t rows);  // see QuantizableModule::setTokenPassRows
  bool isQuantized() const;  // every projection

 private:
  // Attention over the first `keys` positions of k and v.
  Tensor attend(const Tensor& q, const Tensor& k, const Tensor& v, std::int64_t keys, AttentionMask mask,
                Tensor* residual) const;
  std::int64_t nHead_;
  float scale_;
  WhisperAttentionImplementation implementation_;
  Linear query_, key_, value_, out_;
};

class ResidualAttentionBlock : public Module {
 public:
  ResidualAttentionBlock(std::int64_t nState, std::int64_t nHead, bool crossAttention,
                         WhisperAttentionImplementation attention);
  // x is the residual stream, updated in place and returned: pass one no one else reads
  // (a shared one is copied first). `betweenParts` runs after the attention and between the
  // MLP's two products (it may throw to stop).
  Tensor operator()(Tensor x, const Tensor* features, AttentionMask mask, LayerCache* cache,
                    const std::function<void()>& betweenParts = {}) const;
  void fillCross(const Tensor& features, LayerCache& cache) const;
  // What the block's first products would make (Linear::prepareProducts): products of a
  // window's `windowRows` positions are every product in the encoder and the cross-attention's
  // projections of the window in the decoder.
  void prepareProducts(std::int64_t windowRows) const;
  void setOnlyManyRows();  // see QuantizableModule::setOnlyManyRows
  void setTokenPassRows(std::int64_t rows);  // see QuantizableModule::setTokenPassRows
  bool isQuantized() const;  // every product

 private:
  MultiHeadAttention attn_;
  LayerNorm attnLn_;
  std::unique_ptr<MultiHeadAttention> crossAttn_;
  std::unique_ptr<LayerNorm> crossAttnLn_;
  Linear mlp1_, mlp2_;
  LayerNorm mlpLn_;
};

class AudioEncoder : public Module {
 public:
  AudioEncoder(const WhisperDimensions& dims, DType dtype, WhisperAttentionImplementation attention);
  // mel [batch, frames, n_mels] → features [batch, frames / 2, n_audio_state]. `beforePart`
  // runs before each block and between its attention and its MLP's two products (it may throw
  // to stop: a window takes seconds, tens of them on a busy machine).
  Tensor operator()(const Tensor& mel, const std::function<void()>& beforePart = {}) const;
  const Conv1d& conv1() const { return conv1_; }
  // Every block's, for a window's positions; `beforeBlock` runs before each.
  void prepareProducts(const std::function<void()>& beforeBlock = {}) const;
  // Evaluation interval of the lazy original; this encoder runs eagerly, so it only
  // records the runtime's choice.
  int evalEvery = 0;

 private:
  WhisperDimensions dims_;
  Conv1d conv1_, conv2_;
  ModuleList<ResidualAttentionBlock> blocks_;
  LayerNorm lnPost_;
  Tensor positions_;
};

class TextDecoder : public Module {
 public:
  TextDecoder(const WhisperDimensions& dims, WhisperAttentionImplementation attention);
  std::vector<LayerCache> newCache() const;
  // A cache holding only the cross-attention of `features`: each copy of it decodes on its own
  // (its self-attention part is made on first use) without projecting the features again.
  std::vector<LayerCache> crossCache(const Tensor& features) const;
  // tokens [batch, n] int32 → hidden states [batch, n, n_text_state].
  Tensor operator()(const Tensor& tokens, const Tensor& features, std::vector<LayerCache>& cache) const;
  // The same pass, then float32 logits [batch, positions, n_vocab] of the hidden states at
  // `positions` (each < n). A step's output projection then runs on the layers' team.
  Tensor logits(const Tensor& tokens, const Tensor& features, std::vector<LayerCache>& cache,
                std::span<const std::int64_t> positions) const;
  const Embedding& tokenEmbedding() const { return tokenEmbedding_; }
  // Every block's products (passes over tokens, the window's cross-attention), the output
  // table's pages and the steps' team; `beforeBlock` runs before each block's.
  void prepareProducts(const std::function<void()>& beforeBlock = {}) const;

 private:
  // The embedded tokens after checking the call and filling missing cross-attention caches.
  Tensor start(const Tensor& tokens, const Tensor& features, std::vector<LayerCache>& cache) const;
  // Whether the call's loops can all run on one team (few rows, every product quantised).
  bool fitsOneTeam(const Tensor& tokens) const;
  // The layers and the final norm; then `then` on the hidden states, on the layers' team where
  // `thenFitsTeam` says its loops all go through parallelChunks.
  Tensor decode(const Tensor& tokens, const Tensor& features, std::vector<LayerCache>& cache,
                const std::function<void(const Tensor&)>& then, bool thenFitsTeam) const;

  WhisperDimensions dims_;
  Embedding tokenEmbedding_;
  Tensor positionalEmbedding_;
  ModuleList<ResidualAttentionBlock> blocks_;
  LayerNorm ln_;
};

class WhisperModel : public Module {
 public:
  struct LoadTimeQuantization {
    enum class Scope { all, encoder, decoder };
    Scope scope = Scope::all;
    int groupSize = 64;
    int bits = 8;
    bool operator==(const LoadTimeQuantization&) const = default;
  };

  // What the caller of a load has a say in.
  struct LoadControl {
    // Given the configuration's dimensions once the weights file's header fits them, before
    // the weights are read: the caller makes what it needs of them, or throws for a model it
    // cannot run.
    std::function<void(const WhisperDimensions&)> configured;
    // Asked between the parts of the load (a slice of the file read, a layer quantised, a
    // block prepared); true ends it with CancellationError.
    std::function<bool()> stopRequested;
  };

  WhisperModel(const WhisperDimensions& dims, DType dtype, std::optional<WhisperQuantization> quantization,
               WhisperAttentionImplementation attention);

  // Loads an installed model folder ("config.json" + "weights.safetensors"). Throws
  // WhisperModelError, SafetensorsError or ParameterUpdateError; a failed load leaves nothing.
  static std::unique_ptr<WhisperModel> load(const std::filesystem::path& directory,
                                            WhisperAttentionImplementation attention =
                                                WhisperAttentionImplementation::fused,
                                            std::optional<LoadTimeQuantization> quantizeOnLoad = std::nullopt,
                                            const LoadControl& control = {});

  // Throws WhisperModelError (badConfig) for dimensions no model of this program can run.
  static void checkDimensions(const WhisperDimensions& dims);
  // Throws ParameterUpdateError, as the update would, unless the file's tensors are exactly
  // the parameters of the model the configuration describes (stored quantised where the file
  // has a layer's "scales"), each with its kind of data and its shape; WhisperModelError
  // (badConfig) for a layer whose width does not divide into the stored quantisation's groups.
  // The loader asks before it reads or makes anything: a model is made with every block the
  // configuration counts, so a claim the file does not back would otherwise cost time and
  // memory in proportion to itself before the update compares.
  static void checkWeights(const WhisperDimensions& dims, const std::optional<WhisperQuantization>& quantization,
                           const SafetensorsLayout& file);
  // The same check of a whole weights file's bytes, made as its header is read: each tensor is
  // compared the moment the header gives it, so a header that names what the model lacks or
  // cannot take, or more tensors than it holds, is refused there rather than after the whole
  // header was read and kept. `beforeTensors` runs before every few dozen tensors and after
  // every megabyte of the header (it may throw to stop). Throws SafetensorsError for a header
  // that is not one. Gives the header as read, for the weights to be read without a second parse.
  static SafetensorsLayout checkWeightsFile(const WhisperDimensions& dims,
                                            const std::optional<WhisperQuantization>& quantization,
                                            std::span<const std::byte> file,
                                            const std::function<void()>& beforeTensors = {});

  // Throws WhisperModelError (untrained) for weights no trained model has: a normalisation's
  // gains all zero (a file zeroed behind an intact header), or a value that is not finite in
  // a normalisation, a convolution's bias or the decoder's positions. Only these small tensors
  // are read (about a megabyte of the large models), so the load keeps its speed.
  static void checkTrainedValues(const std::map<std::string, Tensor>& weights);

  const WhisperDimensions& dims() const { return dims_; }
  // The weights file a loaded model reads its weights from (mapped; expired once nothing of the
  // model reads it any more), and whether it changed since the load (MappedFile::isIntact): a
  // computation that read it then read wrong weights, or zeros where it was cut.
  const std::weak_ptr<const MappedFile>& weightsFile() const { return weightsFile_; }
  bool weightsFileChanged() const;
  const std::optional<WhisperQuantization>& quantization() const { return quantization_; }
  WhisperAttentionImplementation attention() const { return attention_; }
  AudioEncoder& encoder() { return encoder_; }
  const AudioEncoder& encoder() const { return encoder_; }
  const TextDecoder& decoder() const { return decoder_; }

  // Makes now what a window's first products would make on first use (int8 forms of the
  // weights, the library's primitives), so that the first window after a load costs what every
  // later one does. The loader calls it last. `beforeBlock` runs before each block's (it may
  // throw to stop).
  void prepareWindows(const std::function<void()>& beforeBlock = {}) const;

  // Logits [batch, n, n_vocab] as float32 from decoder hidden states.
  Tensor logits(const Tensor& hidden) const { return decoder_.tokenEmbedding().asLinear(hidden); }

  // Quantises the linear and embedding layers whose path passes `select`; `beforeLayer` runs
  // before each (it may throw to stop).
  template <class Select>
  void quantizeLayers(int groupSize, int bits, Select select, const std::function<void()>& beforeLayer = {}) {
    for (auto& [path, module] : modules()) {
      auto* q = dynamic_cast<QuantizableModule*>(module);
      if (!q || !select(path)) continue;
      if (beforeLayer) beforeLayer();
      q->quantize(groupSize, bits);
    }
  }

 private:
  WhisperDimensions dims_;
  std::optional<WhisperQuantization> quantization_;
  WhisperAttentionImplementation attention_;
  AudioEncoder encoder_;
  TextDecoder decoder_;
  std::weak_ptr<const MappedFile> weightsFile_;
};

}  // namespace tovik::speech
