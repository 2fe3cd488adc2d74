#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "speech/tensor/Quantize.h"
#include "speech/tensor/Tensor.h"

namespace tovik::speech {

// The module base of the model: named sub-modules and parameters whose dotted paths
// ("decoder.blocks.0.attn.query.weight") are the keys of the weights file. A parameter
// slot is declared with the shape and the kind of data it takes; `update` fills every slot
// at once after checking all of them.
class Module {
 public:
  enum class Kind { floating, packed };  // packed: the uint32 words of a quantised weight

  virtual ~Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  struct ParameterInfo {
    std::string path;
    Shape shape;
    Kind kind;
    const Tensor* value;
  };
  std::vector<ParameterInfo> parameters() const;
  // This module ("") and every module below it with its path, parents first.
  std::vector<std::pair<std::string, Module*>> modules();

  // Replaces every parameter from `weights` (keyed by dotted path). The set must match
  // exactly: a key that names no parameter, a parameter without a key, a shape or a kind
  // that differs each throw ParameterUpdateError, and nothing is changed then.
  void update(const std::map<std::string, Tensor>& weights);

 protected:
  Module() = default;
  void declareParameter(std::string name, Tensor* slot, Shape shape, Kind kind = Kind::floating);
  void forgetParameter(const std::string& name);
  void declareModule(std::string name, Module* child);
  // Called on every module below the one updated, after its parameters were replaced.
  virtual void parametersUpdated() {}

 private:
  struct Slot {
    std::string name;
    Tensor* tensor;
    Shape shape;
    Kind kind;
  };
  void collect(const std::string& prefix, std::vector<std::pair<std::string, const Slot*>>& out) const;

  std::vector<Slot> slots_;
  std::vector<std::pair<std::string, Module*>> children_;
};

// A linear or embedding layer that can switch to group-affine quantised weights.
class QuantizableModule : public Module {
 public:
  // Switches the layer to quantised storage. When the float weight is already loaded it is
  // quantised now; otherwise the layer only declares the quantised slots ("weight" as packed
  // words, "scales", "biases") for a later update.
  void quantize(int groupSize, int bits);
  bool isQuantized() const { return quantized_; }
  // Every input of this layer has many rows: its kept row-scaled int8 form replaces the mapped
  // weights.
  void setOnlyManyRows() { onlyManyRows_ = q_.onlyManyRows = true; }
  // Products of up to `rows` rows are a decoder's passes (QuantizedMatrix::tokenPassRows).
  void setTokenPassRows(std::int64_t rows) { tokenPassRows_ = q_.tokenPassRows = rows; }
  const Tensor& weight() const { return quantized_ ? q_.weight : weight_; }
  // Reads a byte of every page of the weights: a table mapped from the file and read only by
  // decoding (the output projection) would otherwise fault its pages in during the first take.
  void touchPages() const;

 protected:
  QuantizableModule(std::int64_t rows, std::int64_t cols);
  std::int64_t rows_, cols_;
  Tensor weight_;
  QuantizedMatrix q_;
  bool quantized_ = false;
  bool onlyManyRows_ = false;
  std::int64_t tokenPassRows_ = 0;
};

class Linear : public QuantizableModule {
 public:
  Linear(std::int64_t in, std::int64_t out, bool bias);
  Tensor operator()(const Tensor& x, const LinearOutput& output = {}) const;
  // Makes now what this layer's first products of a window's `windowRows` positions with
  // `output`'s epilogue would (the library's primitive, or the int8 form, see
  // prepareInt8Product; nothing for 0, a decoder's passes over its tokens).
  void prepareProducts(std::int64_t windowRows, const LinearOutput& output = {}) const;
  // Each layer's product of the same x; quantised layers share one pass over their rows.
  static std::vector<Tensor> onSameInput(const Tensor& x, std::initializer_list<const Linear*> layers);

 protected:
  void parametersUpdated() override;

 private:
  Tensor bias_;
  Tensor bias32_;  // bias_ as float32, made when it is loaded: a step would convert it every call
};

class Embedding : public QuantizableModule {
 public:
  Embedding(std::int64_t count, std::int64_t dims);
  Tensor operator()(const Tensor& ids) const;
  // x · tableᵀ: the table used as the output projection.
  Tensor asLinear(const Tensor& x) const;
};

class LayerNorm : public Module {
 public:
  explicit LayerNorm(std::int64_t dims, float eps = 1e-5f);
  Tensor operator()(const Tensor& x) const;

 protected:
  void parametersUpdated() override;

 private:
  Tensor weight_, bias_;
  Tensor weight32_, bias32_;  // as float32, made when they are loaded
  float eps_;
};

class Conv1d : public Module {
 public:
  Conv1d(std::int64_t in, std::int64_t out, std::int64_t kernel, std::int64_t stride, std::int64_t padding);
  Tensor operator()(const Tensor& x) const;
  const Tensor& weight() const { return weight_; }

 private:
  Tensor weight_, bias_;
  std::int64_t stride_, padding_;
};

// Sub-modules named "0", "1", … in order.
template <class T>
class ModuleList : public Module {
 public:
  void append(std::unique_ptr<T> item) {
    declareModule(std::to_string(items_.size()), item.get());
    items_.push_back(std::move(item));
  }
  std::size_t size() const { return items_.size(); }
  T& operator[](std::size_t i) const { return *items_[i]; }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace tovik::speech
