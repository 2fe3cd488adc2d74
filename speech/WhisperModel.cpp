/*
 * Runs a speech-to-text transformer: an encoder turns a mel window into features, and a decoder
 * turns tokens plus those features into hidden states or logits. Both are stacks of one block
 * type, in which attention and a two-layer MLP add their results into a single residual tensor in
 * place. Decoding state lives in a vector of LayerCache owned by the caller, one entry per decoder
 * block. A decoder pass checks that vector, fills missing cross-attention keys and values, then
 * has each block append its new self-attention rows. Later calls continue from the stored length,
 * so the same cache must go with the same features. The prepare methods make ahead of time what
 * the first products would otherwise make.
 */
#include "speech/WhisperModel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "speech/tensor/Matmul.h"
#include "speech/tensor/OneTeam.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

// The unsupportedQuantization text leaves the payload out; the others append it. The return after
// the switch covers a value outside the enumerators and gives the bare payload.
std::string describe(WhisperModelError::Case c, const std::string& payload) {
  switch (c) {
    case WhisperModelError::Case::missingFile: return "Файл модели не найден: " + payload;
    case WhisperModelError::Case::badConfig: return "Некорректный config.json: " + payload;
    case WhisperModelError::Case::unsupportedQuantization:
      return "Эта версия модели не поддерживается. Выберите рекомендуемую модель.";
    case WhisperModelError::Case::notAFile: return "Файл модели не является обычным файлом: " + payload;
    case WhisperModelError::Case::tooLarge: return "Файл модели слишком большой: " + payload;
    case WhisperModelError::Case::resized: return "Размер файла модели изменился после установки: " + payload;
    case WhisperModelError::Case::changed: return "Файл модели изменился после установки: " + payload;
    case WhisperModelError::Case::untrained: return "Веса модели не похожи на обученные: " + payload;
  }
  return payload;
}

const char* caseNameOf(WhisperModelError::Case c) {
  switch (c) {
    case WhisperModelError::Case::missingFile: return "missingFile";
    case WhisperModelError::Case::badConfig: return "badConfig";
    case WhisperModelError::Case::unsupportedQuantization: return "unsupportedQuantization";
    case WhisperModelError::Case::notAFile: return "notAFile";
    case WhisperModelError::Case::tooLarge: return "tooLarge";
    case WhisperModelError::Case::resized: return "resized";
    case WhisperModelError::Case::changed: return "changed";
    case WhisperModelError::Case::untrained: return "untrained";
  }
  return "";
}

}  // namespace

// The base class is initialised before the members, so describe() reads payload before it is moved
// into payload_.
WhisperModelError::WhisperModelError(Case c, std::string payload)
    : Error("WhisperModelError", caseNameOf(c), describe(c, payload)), case_(c), payload_(std::move(payload)) {
  markModelFault();
}

// The attention scale is one over the square root of the head size: nState 384 with nHead 6 gives
// 64 per head and a scale of 0.125. The division is on integers, so nHead must not be zero, and a
// remainder would be dropped. The key projection is the one built with false as its last argument,
// unlike the other three.
MultiHeadAttention::MultiHeadAttention(std::int64_t nState, std::int64_t nHead,
                                       WhisperAttentionImplementation implementation)
    : nHead_(nHead),
      scale_(static_cast<float>(std::pow(static_cast<double>(nState / nHead), -0.5))),
      implementation_(implementation),
      query_(nState, nState, true),
      key_(nState, nState, false),
      value_(nState, nState, true),
      out_(nState, nState, true) {
  declareModule("query", &query_);
  declareModule("key", &key_);
  declareModule("value", &value_);
  declareModule("out", &out_);
}

Tensor MultiHeadAttention::attend(const Tensor& q, const Tensor& k, const Tensor& v, std::int64_t keys,
                                  AttentionMask mask, Tensor* residual) const {
  // k and v may be stores with unused room after the first `keys` positions. The fused kernel is
  // told the count, while the reference one gets tensors cut to it; without either, attention
  // would read rows not yet written.
  const Tensor merged = implementation_ == WhisperAttentionImplementation::fused
                            ? attentionFused(q, k, v, scale_, mask, keys)
                            : attentionReference(q, leadingRows(k, keys), leadingRows(v, keys), scale_, mask);
  return out_(merged, LinearOutput{.residual = residual});
}

namespace {

// rows [B, H, n, D] into positions length … length + n − 1 of store [B, H, capacity, D],
// which is made on first use.
void appendPositions(Tensor& store, const Tensor& rows, std::int64_t length, std::int64_t capacity) {
  // Batch and heads are folded into one count, since both tensors hold one run of positions per
  // batch and head pair.
  const std::int64_t bh = rows.dim(0) * rows.dim(1), n = rows.dim(2), d = rows.dim(3);
  // Taking the larger of capacity and n lets a cache whose capacity is still 0 hold its first
  // rows.
  if (!store.defined()) store = Tensor::empty({rows.dim(0), rows.dim(1), std::max(capacity, n), d}, DType::float32);
  // Checked before any byte is written. Filling the store exactly is allowed: with room for 448
  // positions and 446 in use, 2 more rows pass and 3 throw.
  if (store.dim(0) != rows.dim(0) || store.dim(1) != rows.dim(1) || store.dim(3) != d || length + n > store.dim(2)) {
    throw TensorError("decoder cache " + shapeString(store.shape()) + " cannot take " + std::to_string(n) +
                      " more positions after " + std::to_string(length));
  }
  const std::int64_t stride = store.dim(2);
  float* dst = store.mutableData<float>();
  const float* src = rows.data<float>();
  // Each head's rows are contiguous in the source but lie a full capacity apart in the store. With
  // stride 448, d 64, length 5 and n 1, head 1 is read from float 64 and written at float (448 +
  // 5) * 64 = 28992.
  for (std::int64_t i = 0; i < bh; ++i) {
    std::memcpy(dst + (i * stride + length) * d, src + i * n * d, static_cast<std::size_t>(n * d) * sizeof(float));
  }
}

}  // namespace

Tensor MultiHeadAttention::operator()(const Tensor& x, AttentionMask mask, LayerCache* cache, Tensor* residual) const {
  const std::vector<Tensor> qkv = Linear::onSameInput(x, {&query_, &key_, &value_});
  const Tensor q = splitHeads(qkv[0], nHead_);
  const Tensor k = splitHeads(qkv[1], nHead_);
  const Tensor v = splitHeads(qkv[2], nHead_);
  // Without a cache, x holds every position there is, so all of k is attended.
  if (!cache) return attend(q, k, v, k.dim(2), mask, residual);
  // Keys and values are both written at the old length, and only then does it advance. Advancing
  // it between the two would put a token's value one or more rows away from its key. If either
  // append throws, length still describes the rows in use before the call.
  appendPositions(cache->selfKeys, k, cache->length, cache->capacity);
  appendPositions(cache->selfValues, v, cache->length, cache->capacity);
  cache->length += k.dim(2);
  return attend(q, cache->selfKeys, cache->selfValues, cache->length, mask, residual);
}

Tensor MultiHeadAttention::crossAttend(const Tensor& x, const Tensor& features, LayerCache* cache,
                                       Tensor* residual) const {
  const Tensor q = splitHeads(query_(x), nHead_);
  if (!cache) {
    const Tensor k = splitHeads(key_(features), nHead_);
    const Tensor v = splitHeads(value_(features), nHead_);
    return attend(q, k, v, k.dim(2), AttentionMask::none, residual);
  }
  // Features are projected once per cache. After that the argument is not read here, so a new
  // window needs a cache whose cross-attention part is empty.
  if (!cache->hasCross()) fillCross(features, *cache);
  // fillCross() writes either the packed form or the plain pair, so the packed one is tested
  // before crossKeys is touched. This path skips attend() and therefore applies the output
  // projection itself.
  if (cache->crossPacked.defined()) {
    return out_(attentionPacked(q, cache->crossPacked, scale_), LinearOutput{.residual = residual});
  }
  return attend(q, cache->crossKeys, cache->crossValues, cache->crossKeys.dim(2), AttentionMask::none, residual);
}

void MultiHeadAttention::fillCross(const Tensor& features, LayerCache& cache) const {
  const Tensor k = splitHeads(key_(features), nHead_);
  const Tensor v = splitHeads(value_(features), nHead_);
  // Every later step reads these: where the model's kernels may round they are packed once in
  // 16 bits, at half the bytes.
  const bool pack = implementation_ == WhisperAttentionImplementation::fused && modelKernelsRound() &&
                    packedAttentionAvailable(k.dim(3));
  if (pack) {
    cache.crossPacked = packKeysValues(k, v);
  } else {
    cache.crossKeys = k;
    cache.crossValues = v;
  }
}

// Own is the row count for query and out. In self-attention all four projections see windowRows;
// in cross-attention only key and value do, and the other two are given 0.
void MultiHeadAttention::prepareProducts(std::int64_t windowRows, bool cross) const {
  const std::int64_t own = cross ? 0 : windowRows;  // cross-attention's query and out are a decoder's
  // Left empty: its address makes the options match those attend() uses when a residual is given.
  Tensor stream;  // out adds into the residual stream
  query_.prepareProducts(own);
  out_.prepareProducts(own, LinearOutput{.residual = &stream});
  for (const Linear* l : {&key_, &value_}) l->prepareProducts(windowRows);
}

void MultiHeadAttention::setOnlyManyRows() {
  for (Linear* l : {&query_, &key_, &value_, &out_}) l->setOnlyManyRows();
}

void MultiHeadAttention::setTokenPassRows(std::int64_t rows) {
  for (Linear* l : {&query_, &key_, &value_, &out_}) l->setTokenPassRows(rows);
}

// One unquantised projection makes the whole answer false, which in turn keeps
// TextDecoder::fitsOneTeam() from choosing a single team.
bool MultiHeadAttention::isQuantized() const {
  return query_.isQuantized() && key_.isQuantized() && value_.isQuantized() && out_.isQuantized();
}

// The MLP widens to four times the state and back, for example 384 to 1536 to 384. A null
// crossAttn_ is what marks an encoder block, and the other methods branch on it.
ResidualAttentionBlock::ResidualAttentionBlock(std::int64_t nState, std::int64_t nHead, bool crossAttention,
                                               WhisperAttentionImplementation attention)
    : attn_(nState, nHead, attention),
      attnLn_(nState),
      mlp1_(nState, 4 * nState, true),
      mlp2_(4 * nState, nState, true),
      mlpLn_(nState) {
  declareModule("attn", &attn_);
  declareModule("attn_ln", &attnLn_);
  if (crossAttention) {
    crossAttn_ = std::make_unique<MultiHeadAttention>(nState, nHead, attention);
    crossAttnLn_ = std::make_unique<LayerNorm>(nState);
    declareModule("cross_attn", crossAttn_.get());
    declareModule("cross_attn_ln", crossAttnLn_.get());
  }
  declareModule("mlp1", &mlp1_);
  declareModule("mlp2", &mlp2_);
  declareModule("mlp_ln", &mlpLn_);
}

Tensor ResidualAttentionBlock::operator()(Tensor x, const Tensor* features, AttentionMask mask, LayerCache* cache,
                                          const std::function<void()>& betweenParts) const {
  // The additions below write into x's memory, so a view or shared tensor is copied first. The
  // encoder and decoder loops move x in, so that they hold no second reference that would cost a
  // copy per block.
  if (x.isView() || x.sharesStorage()) x = x.clone();
  // The output projection adds into x through the pointer, so the returned tensor is not needed.
  // The order matters: each later part must normalise x with the earlier parts already added.
  attn_(attnLn_(x), mask, cache, &x);
  if (crossAttn_ && features) crossAttn_->crossAttend((*crossAttnLn_)(x), *features, cache, &x);
  if (betweenParts) betweenParts();
  // No residual here, because hidden is four times as wide as x; the addition waits for mlp2_.
  const Tensor hidden = mlp1_(mlpLn_(x), LinearOutput{.gelu = true});
  if (betweenParts) betweenParts();
  mlp2_(hidden, LinearOutput{.residual = &x});
  return x;
}

void ResidualAttentionBlock::prepareProducts(std::int64_t windowRows) const {
  // A decoder's own products are passes over its tokens; an encoder's, the window's positions.
  const std::int64_t own = crossAttn_ ? 0 : windowRows;
  attn_.prepareProducts(own, false);
  if (crossAttn_) crossAttn_->prepareProducts(windowRows, true);
  Tensor stream;  // mlp2 adds into the residual stream
  mlp1_.prepareProducts(own, LinearOutput{.gelu = true});
  mlp2_.prepareProducts(own, LinearOutput{.residual = &stream});
}

// Cross-attention is not passed on to: AudioEncoder makes this call, and its blocks are built
// without one.
void ResidualAttentionBlock::setOnlyManyRows() {
  attn_.setOnlyManyRows();
  mlp1_.setOnlyManyRows();
  mlp2_.setOnlyManyRows();
}

void ResidualAttentionBlock::setTokenPassRows(std::int64_t rows) {
  attn_.setTokenPassRows(rows);
  if (crossAttn_) crossAttn_->setTokenPassRows(rows);
  mlp1_.setTokenPassRows(rows);
  mlp2_.setTokenPassRows(rows);
}

bool ResidualAttentionBlock::isQuantized() const {
  // A missing cross-attention counts as quantised, so an encoder block is judged by its remaining
  // products.
  return attn_.isQuantized() && (!crossAttn_ || crossAttn_->isQuantized()) && mlp1_.isQuantized() && mlp2_.isQuantized();
}

void ResidualAttentionBlock::fillCross(const Tensor& features, LayerCache& cache) const {
  if (crossAttn_) crossAttn_->fillCross(features, cache);
}

// The second convolution halves the time axis, so 3000 frames become 1500 positions.
AudioEncoder::AudioEncoder(const WhisperDimensions& dims, DType dtype, WhisperAttentionImplementation attention)
    : dims_(dims),
      conv1_(dims.nMels, dims.nAudioState, 3, 1, 1),
      conv2_(dims.nAudioState, dims.nAudioState, 3, 2, 1),
      lnPost_(dims.nAudioState) {
  declareModule("conv1", &conv1_);
  declareModule("conv2", &conv2_);
  for (std::int64_t i = 0; i < dims.nAudioLayer; ++i) {
    auto block = std::make_unique<ResidualAttentionBlock>(dims.nAudioState, dims.nAudioHead, false, attention);
    block->setOnlyManyRows();  // every input is a whole window's positions
    blocks_.append(std::move(block));
  }
  declareModule("blocks", &blocks_);
  declareModule("ln_post", &lnPost_);
  // Computed here and not declared as a parameter, unlike the decoder's positional embedding.
  positions_ = sinusoids(dims.nAudioCtx, dims.nAudioState).cast(dtype);
}

void AudioEncoder::prepareProducts(const std::function<void()>& beforeBlock) const {
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (beforeBlock) beforeBlock();
    blocks_[i].prepareProducts(dims_.nAudioCtx);
  }
}

Tensor AudioEncoder::operator()(const Tensor& mel, const std::function<void()>& beforePart) const {
  // Mel bins are the last axis and frames the middle one; a tensor with the two swapped is refused
  // here unless their sizes happen to be equal.
  if (mel.rank() != 3 || mel.dim(2) != dims_.nMels) {
    throw TensorError("encoder input " + shapeString(mel.shape()) + " is not [batch, frames, " +
                      std::to_string(dims_.nMels) + "]");
  }
  Tensor x = conv1_(mel.toFloat32());
  geluInPlace(x);
  x = conv2_(x);
  geluInPlace(x);
  // The position count is known once the convolutions have run. It must equal nAudioCtx, the
  // number of rows in positions_ and the count that prepareProducts() prepares for.
  if (x.dim(1) != dims_.nAudioCtx) {
    throw TensorError("encoder input gives " + std::to_string(x.dim(1)) + " positions, the model takes " +
                      std::to_string(dims_.nAudioCtx));
  }
  addRowsInPlace(x, positions_, 0);
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    // The callback runs here and twice inside the block, so a 4-block encoder calls it 12 times.
    if (beforePart) beforePart();
    x = blocks_[i](std::move(x), nullptr, AttentionMask::none, nullptr, beforePart);
  }
  return lnPost_(x);
}

TextDecoder::TextDecoder(const WhisperDimensions& dims, WhisperAttentionImplementation attention)
    : dims_(dims), tokenEmbedding_(dims.nVocab, dims.nTextState), ln_(dims.nTextState) {
  declareModule("token_embedding", &tokenEmbedding_);
  declareParameter("positional_embedding", &positionalEmbedding_, {dims.nTextCtx, dims.nTextState});
  for (std::int64_t i = 0; i < dims.nTextLayer; ++i) {
    auto block = std::make_unique<ResidualAttentionBlock>(dims.nTextState, dims.nTextHead, true, attention);
    // A prompt pass is never a row-scaled int8 product (see QuantizedGemm); the
    // cross-attention's projections of the window's positions may be.
    block->setTokenPassRows(dims.nTextCtx);
    blocks_.append(std::move(block));
  }
  declareModule("blocks", &blocks_);
  declareModule("ln", &ln_);
}

void TextDecoder::prepareProducts(const std::function<void()>& beforeBlock) const {
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (beforeBlock) beforeBlock();
    // The window's row count is passed although these are decoder blocks: they use it for the
    // cross-attention's key and value and give 0 to their own products.
    blocks_[i].prepareProducts(dims_.nAudioCtx);
  }
  // The output table is read only by decoding; and a step's team starts its workers once.
  tokenEmbedding_.touchPages();
  inOneTeam([] {});
}

// Entries start with length 0, capacity 0 and undefined tensors; start() sets the capacity and the
// first append makes the stores.
std::vector<LayerCache> TextDecoder::newCache() const { return std::vector<LayerCache>(blocks_.size()); }

std::vector<LayerCache> TextDecoder::crossCache(const Tensor& features) const {
  std::vector<LayerCache> cache = newCache();
  for (std::size_t i = 0; i < blocks_.size(); ++i) blocks_[i].fillCross(features, cache[i]);
  return cache;
}

namespace {

// hidden [B, n, C] → its rows at `positions` in every batch, [B, positions, C]; hidden itself
// where that is every row in order (a step's one row).
Tensor rowsAt(const Tensor& hidden, std::span<const std::int64_t> positions) {
  const std::int64_t b = hidden.dim(0), n = hidden.dim(1), c = hidden.dim(2);
  const auto p = static_cast<std::int64_t>(positions.size());
  // Order counts as well as number: {0} of one row returns hidden without a copy, while {1, 0} of
  // two rows is copied. Positions are not range-checked here; logits() does that before the pass
  // runs.
  bool every = p == n;
  for (std::int64_t i = 0; every && i < p; ++i) every = positions[i] == i;
  if (every) return hidden;
  Tensor rows = Tensor::empty({b, p, c}, DType::float32);
  for (std::int64_t bi = 0; bi < b; ++bi) {
    for (std::int64_t i = 0; i < p; ++i) {
      // With n 4, positions {1, 3} and batch 1, the second pick reads row 1 * 4 + 3 = 7 and writes
      // row 1 * 2 + 1 = 3.
      std::memcpy(rows.mutableData<float>() + (bi * p + i) * c, hidden.data<float>() + (bi * n + positions[i]) * c,
                  static_cast<std::size_t>(c) * sizeof(float));
    }
  }
  return rows;
}

}  // namespace

Tensor TextDecoder::start(const Tensor& tokens, const Tensor& features, std::vector<LayerCache>& cache) const {
  if (cache.empty() || cache.size() != blocks_.size()) throw TensorError("decoder cache does not fit the model");
  if (tokens.rank() != 2 || tokens.dtype() != DType::int32) throw TensorError("decoder takes int32 tokens [batch, n]");
  for (LayerCache& layer : cache) {
    // Only an unset capacity is filled in, so a caller's smaller choice stays and
    // appendPositions() enforces it.
    if (layer.capacity == 0) layer.capacity = dims_.nTextCtx;
  }
  // The first layer's length stands for all of them. That holds while every layer takes the same
  // passes, so a caller that rewinds must set length back in each entry.
  const std::int64_t offset = cache.front().length;
  const std::int64_t n = tokens.dim(1);
  // With 448 positions and 447 in use, one token passes and two throw, before any layer has
  // changed its cache.
  if (offset + n > dims_.nTextCtx) throw TensorError("decoding past the model's " + std::to_string(dims_.nTextCtx) + " positions");
  Tensor x = tokenEmbedding_(tokens);
  addRowsInPlace(x, positionalEmbedding_, offset);
  // Projected outside the team: the features' products are many-row library calls.
  for (std::size_t i = 0; i < blocks_.size(); ++i) {
    if (!cache[i].hasCross()) blocks_[i].fillCross(features, cache[i]);
  }
  return x;
}

bool TextDecoder::fitsOneTeam(const Tensor& tokens) const {
  const std::int64_t n = tokens.dim(1);
  // Both limits apply: 5 sequences of 3 tokens make 15 rows and fit, 5 of 4 make 20 and do not,
  // and a single sequence of 9 fails the first limit.
  bool fewRows = n <= 8 && tokens.dim(0) * n <= 16;
  for (std::size_t i = 0; i < blocks_.size(); ++i) fewRows = fewRows && blocks_[i].isQuantized();
  return fewRows;
}

Tensor TextDecoder::decode(const Tensor& tokens, const Tensor& features, std::vector<LayerCache>& cache,
                           const std::function<void(const Tensor&)>& then, bool thenFitsTeam) const {
  // Must precede the layers: it validates the cache size that the loop below indexes by, and it
  // fills the cross-attention so that no block has to project features inside the team.
  Tensor x = start(tokens, features, cache);
  // A single token is the newest position, so every stored key is its own or an earlier one and no
  // mask is needed. Several tokens in one pass must not see those after them.
  const AttentionMask mask = tokens.dim(1) > 1 ? AttentionMask::causal : AttentionMask::none;
  Tensor hidden;
  const auto layers = [&] {
    for (std::size_t i = 0; i < blocks_.size(); ++i) x = blocks_[i](std::move(x), &features, mask, &cache[i]);
    hidden = ln_(x);
  };
  if (!fitsOneTeam(tokens)) {
    layers();
    if (then) then(hidden);
    return hidden;
  }
  // A few tokens take only few-row products and attention over few queries, which all hand
  // their loops to one team: one region for the step, not one per loop.
  const bool thenOnTeam = then && thenFitsTeam;
  inOneTeam([&] {
    layers();
    if (thenOnTeam) then(hidden);
  });
  // A callback that does not suit the team runs after the region has ended, when hidden is
  // complete.
  if (then && !thenOnTeam) then(hidden);
  return hidden;
}

Tensor TextDecoder::operator()(const Tensor& tokens, const Tensor& features, std::vector<LayerCache>& cache) const {
  return decode(tokens, features, cache, nullptr, false);
}

Tensor TextDecoder::logits(const Tensor& tokens, const Tensor& features, std::vector<LayerCache>& cache,
                           std::span<const std::int64_t> positions) const {
  // The rank is tested before dim(1) is read. With another rank n is 0, so any requested position
  // throws here, and an empty list goes on to start(), which refuses the tokens.
  const std::int64_t n = tokens.rank() == 2 ? tokens.dim(1) : 0;
  for (const std::int64_t p : positions) {
    if (p < 0 || p >= n) throw TensorError("no position " + std::to_string(p) + " among " + std::to_string(n) + " tokens");
  }
  // Output rows over the whole batch: 5 sequences with one position each give 5, within the limit
  // of 16 below.
  const std::int64_t rows = tokens.rank() == 2 ? tokens.dim(0) * static_cast<std::int64_t>(positions.size()) : 0;
  Tensor logits;
  // The callback assigns logits by reference before decode() returns, so the hidden states that
  // decode() returns can be dropped.
  const auto project = [&](const Tensor& hidden) { logits = tokenEmbedding_.asLinear(rowsAt(hidden, positions)); };
  // A quantised table's product of a few rows is a few-row product, which runs on a team.
  decode(tokens, features, cache, project, tokenEmbedding_.isQuantized() && rows <= 16);
  return logits;
}

void WhisperModel::prepareWindows(const std::function<void()>& beforeBlock) const {
  encoder_.prepareProducts(beforeBlock);
  decoder_.prepareProducts(beforeBlock);
}

// The quantisation is just recorded here; quantizeLayers() is what converts layers. dtype reaches
// the encoder alone, for its computed positions.
WhisperModel::WhisperModel(const WhisperDimensions& dims, DType dtype, std::optional<WhisperQuantization> quantization,
                           WhisperAttentionImplementation attention)
    : dims_(dims),
      quantization_(quantization),
      attention_(attention),
      encoder_(dims, dtype, attention),
      decoder_(dims, attention) {
  declareModule("encoder", &encoder_);
  declareModule("decoder", &decoder_);
}

}  // namespace tovik::speech
