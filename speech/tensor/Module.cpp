/*
 * Builds the model's layers on a tree of named parameter slots that point into the layers' own
 * tensors. Constructors declare the slots, quantize swaps a layer's float slot for packed ones,
 * and update checks a whole weight map against the tree before assigning it and letting modules
 * refresh what they derive from it. Forward calls of the quantisable layers then choose the
 * product by the layer's flag. Slots and children are raw pointers, so tensors and sub-modules
 * must keep their addresses while the tree is used.
 */
#include "speech/tensor/Module.h"

#include <algorithm>
#include <set>

#include "speech/tensor/Int8Product.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/Ops.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

void Module::declareParameter(std::string name, Tensor* slot, Shape shape, Kind kind) {
  // Declaring a name again replaces its slot, which is how quantize redirects "weight" to the
  // packed words.
  forgetParameter(name);
  slots_.push_back(Slot{std::move(name), slot, std::move(shape), kind});
}

void Module::forgetParameter(const std::string& name) {
  std::erase_if(slots_, [&](const Slot& s) { return s.name == name; });
}

void Module::declareModule(std::string name, Module* child) { children_.emplace_back(std::move(name), child); }

void Module::collect(const std::string& prefix, std::vector<std::pair<std::string, const Slot*>>& out) const {
  // These pointers refer to elements of slots_, so they hold only until a parameter is declared or
  // forgotten.
  for (const auto& slot : slots_) out.emplace_back(prefix + slot.name, &slot);
  for (const auto& [name, child] : children_) child->collect(prefix + name + ".", out);
}

std::vector<Module::ParameterInfo> Module::parameters() const {
  std::vector<std::pair<std::string, const Slot*>> all;
  collect("", all);
  std::vector<ParameterInfo> out;
  for (const auto& [path, slot] : all) out.push_back({path, slot->shape, slot->kind, slot->tensor});
  return out;
}

std::vector<std::pair<std::string, Module*>> Module::modules() {
  std::vector<std::pair<std::string, Module*>> out{{"", this}};
  for (const auto& [name, child] : children_) {
    // The child lists itself under an empty path, which becomes its name alone; a deeper path
    // "0.attn" below "blocks" becomes "blocks.0.attn".
    for (auto& [path, m] : child->modules()) out.emplace_back(path.empty() ? name : name + "." + path, m);
  }
  return out;
}

void Module::update(const std::map<std::string, Tensor>& weights) {
  std::vector<std::pair<std::string, const Slot*>> all;
  collect("", all);
  // Paths must be unique over the tree: of two slots with the same path, only one would be kept
  // here and filled.
  std::map<std::string, const Slot*> byPath(all.begin(), all.end());
  for (const auto& [key, value] : weights) {
    if (!byPath.contains(key)) throw ParameterUpdateError("unexpectedKey", "the file has \"" + key + "\", which the model lacks");
  }
  for (const auto& [path, slot] : byPath) {
    const auto it = weights.find(path);
    if (it == weights.end()) throw ParameterUpdateError("missingKey", "no value for \"" + path + "\"");
    const Tensor& value = it->second;
    // A floating slot takes any floating type, while a packed slot takes uint32 alone.
    const bool kindFits = slot->kind == Kind::floating ? isFloating(value.dtype()) : value.dtype() == DType::uint32;
    if (!kindFits) {
      throw ParameterUpdateError("wrongType", "\"" + path + "\" has data type " + std::string(dtypeName(value.dtype())));
    }
    if (value.shape() != slot->shape) {
      throw ParameterUpdateError("shapeMismatch", "\"" + path + "\" has shape " + shapeString(value.shape()) + ", expected " +
                                                      shapeString(slot->shape));
    }
  }
  for (const auto& [path, slot] : byPath) *slot->tensor = weights.at(path);
  // The hooks wait until every slot is filled, since a module may derive values from several of
  // them, as LayerNorm does.
  for (const auto& [path, module] : modules()) module->parametersUpdated();
}

QuantizableModule::QuantizableModule(std::int64_t rows, std::int64_t cols) : rows_(rows), cols_(cols) {
  declareParameter("weight", &weight_, {rows, cols});
}

void QuantizableModule::quantize(int groupSize, int bits) {
  // A second call keeps the first group size and bits, even if it asks for others.
  if (quantized_) return;
  const Shape words = quantizedWeightShape(rows_, cols_, groupSize, bits);
  const Shape groups = quantizedScalesShape(rows_, cols_, groupSize);
  if (weight_.defined()) {
    // Nothing reads the 16-bit weight again: a mapped file's pages go back as they are
    // quantised, so a model quantised while it loads holds its quantised copy, not the file
    // beside it.
    q_ = speech::quantize(weight_, groupSize, bits, weight_.isView());
  } else {
    // With no weight loaded, only the group size and bits are set; the quantised tensors are left
    // for update to fill.
    q_ = QuantizedMatrix{};
    q_.groupSize = groupSize;
    q_.bits = bits;
  }
  // q_ was just replaced as a whole, so settings made before this call are copied in again from
  // the layer's own fields.
  q_.onlyManyRows = onlyManyRows_;
  q_.tokenPassRows = tokenPassRows_;
  weight_ = Tensor();
  quantized_ = true;
  declareParameter("weight", &q_.weight, words, Kind::packed);
  declareParameter("scales", &q_.scales, groups);
  declareParameter("biases", &q_.biases, groups);
}

void QuantizableModule::touchPages() const {
  constexpr std::size_t kPage = 4096;
  for (const Tensor* t : {&weight_, &q_.weight, &q_.scales, &q_.biases}) {
    if (!t->defined()) continue;
    // Volatile reads: the compiler keeps every one.
    const auto* bytes = reinterpret_cast<const volatile unsigned char*>(t->bytes());
    // One read per 4096 bytes: a tensor of 10000 bytes is read at offsets 0, 4096 and 8192.
    for (std::size_t at = 0; at < t->nbytes(); at += kPage) (void)bytes[at];
  }
}

// The weight is stored as [out, in], so in = 512 and out = 1024 declare {1024, 512}. Without a
// bias no slot is declared, and bias32_ stays undefined.
Linear::Linear(std::int64_t in, std::int64_t out, bool bias) : QuantizableModule(out, in) {
  if (bias) declareParameter("bias", &bias_, {out});
}

Tensor Linear::operator()(const Tensor& x, const LinearOutput& output) const {
  return quantized_ ? quantizedLinear(x, q_, bias32_, output) : linear(x, weight_, bias32_, output);
}

void Linear::prepareProducts(std::int64_t windowRows, const LinearOutput& output) const {
  if (!quantized_ || windowRows <= 16) return;
  if (manyRowGemm(q_, windowRows) == QuantizedGemm::rowScaledInt8) {
    prepareInt8Product(q_, windowRows);
    return;
  }
  Epilogue epilogue;
  // Taken from the copy that update makes, so a layer with a bias must be loaded first, or the
  // product is prepared without one.
  epilogue.bias = bias32_.defined() ? bias32_.data<float>() : nullptr;
  epilogue.gelu = output.gelu;
  epilogue.accumulate = output.residual != nullptr;
  prepareMatmulNT(modelGemmType(), windowRows, rows_, cols_, epilogue);
}

void Linear::parametersUpdated() { bias32_ = bias_.defined() ? bias_.toFloat32() : Tensor(); }

std::vector<Tensor> Linear::onSameInput(const Tensor& x, std::initializer_list<const Linear*> layers) {
  // A single float layer sends the whole list through separate calls; both ways are given the
  // layers in the caller's order.
  const bool allQuantized = std::all_of(layers.begin(), layers.end(), [](const Linear* l) { return l->quantized_; });
  std::vector<Tensor> out;
  if (!allQuantized) {
    for (const Linear* l : layers) out.push_back((*l)(x));
    return out;
  }
  std::vector<QuantizedProduct> products;
  products.reserve(layers.size());
  for (const Linear* l : layers) products.push_back({&l->q_, &l->bias32_});
  return quantizedLinears(x, products);
}

Embedding::Embedding(std::int64_t count, std::int64_t dims) : QuantizableModule(count, dims) {}

Tensor Embedding::operator()(const Tensor& ids) const {
  return quantized_ ? quantizedEmbedding(q_, ids) : embedding(weight_, ids);
}

Tensor Embedding::asLinear(const Tensor& x) const {
  return quantized_ ? quantizedLinear(x, q_, Tensor()) : linear(x, weight_, Tensor());
}

LayerNorm::LayerNorm(std::int64_t dims, float eps) : eps_(eps) {
  declareParameter("weight", &weight_, {dims});
  declareParameter("bias", &bias_, {dims});
}

Tensor LayerNorm::operator()(const Tensor& x) const { return layerNorm(x, weight32_, bias32_, eps_); }

void LayerNorm::parametersUpdated() {
  // The forward call reads only these copies, so a new weight takes effect once this hook has run.
  weight32_ = weight_.defined() ? weight_.toFloat32() : Tensor();
  bias32_ = bias_.defined() ? bias_.toFloat32() : Tensor();
}

Conv1d::Conv1d(std::int64_t in, std::int64_t out, std::int64_t kernel, std::int64_t stride, std::int64_t padding)
    : stride_(stride), padding_(padding) {
  // Input channels come last: in = 80, out = 512 and kernel = 3 expect a weight of {512, 3, 80}.
  declareParameter("weight", &weight_, {out, kernel, in});
  declareParameter("bias", &bias_, {out});
}

Tensor Conv1d::operator()(const Tensor& x) const { return conv1d(x, weight_, bias_, stride_, padding_); }

}  // namespace tovik::speech
