/*
 * Computes scaled dot-product attention on float32 tensors laid out as [batch, heads, positions,
 * channels] and returns the heads merged per position. attentionFused checks the operands,
 * allocates the output and hands its buffer to one of four routines, chosen by the number of
 * queries, the process-wide kernel setting, the product type and the processor. The routines for
 * longer inputs cut the work into (head, block of query rows) tasks that write disjoint parts of
 * that buffer, so threads need no locks. attentionReference reaches its result by whole float32
 * products and an additive mask, sharing only the shape check with the other paths.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "speech/tensor/AttentionKernels.h"
#include "speech/tensor/CpuClass.h"
#include "speech/tensor/FloatAttentionKernels.h"
#include "speech/tensor/Kernels.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/OneTeam.h"
#include "speech/tensor/Ops.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

// The number of queries may differ from the number of keys, but batch, heads and channels must
// agree. An empty key set is refused because a softmax over nothing has no weights to give.
void checkAttentionShapes(const Tensor& q, const Tensor& k, const Tensor& v) {
  for (const Tensor* x : {&q, &k, &v}) {
    if (!x->defined() || x->dtype() != DType::float32) throw TensorError("attention operands must be float32");
  }
  if (q.rank() != 4 || k.shape() != v.shape() || k.rank() != 4 || q.dim(0) != k.dim(0) || q.dim(1) != k.dim(1) ||
      q.dim(3) != k.dim(3) || k.dim(2) == 0) {
    throw TensorError("attention shapes do not fit: " + shapeString(q.shape()) + ", " + shapeString(k.shape()));
  }
}

}  // namespace

namespace {

// The static is initialised on first use, and the atomic lets one thread change the setting while
// others read it.
std::atomic<AttentionKernel>& kernelSetting() {
  static std::atomic<AttentionKernel> setting{AttentionKernel::fused};
  return setting;
}

// Decoding: few queries, no product worth a tile; one (batch, head) per task.
void attendFewQueries(const Tensor& q, const Tensor& k, const Tensor& v, std::int64_t s, float scale, bool causal,
                      float* dst) {
  // The key tensor may have room for more positions than are attended to: `stride` is its full
  // length and sets the distance between heads, while only the first `s` rows are read.
  const std::int64_t b = q.dim(0), heads = q.dim(1), t = q.dim(2), d = q.dim(3), stride = k.dim(2);
  // The queries are the last t of the s positions, so `shift` keys come before the first query.
  // With t = 2 and s = 10, causal query 0 sees 9 keys and query 1 sees all 10.
  const std::int64_t shift = s - t;
  const float* qp = q.data<float>();
  const float* kp = k.data<float>();
  const float* vp = v.data<float>();
  const auto attendHeads = [&](std::int64_t begin, std::int64_t end) {
    // Kept per thread between calls, so a decoding step seldom allocates; the resize is still
    // needed each time because the key count can grow.
    thread_local std::vector<float> scoreRow;
    scoreRow.resize(static_cast<std::size_t>(s));
    float* scores = scoreRow.data();
    for (std::int64_t bh = begin; bh < end; ++bh) {
      const std::int64_t bi = bh / heads, h = bh % heads;
      const float* kh = kp + bh * stride * d;
      const float* vh = vp + bh * stride * d;
      for (std::int64_t i = 0; i < t; ++i) {
        const float* qi = qp + (bh * t + i) * d;
        const std::int64_t visible = causal ? i + shift + 1 : s;
        kernels::scoreRows(qi, kh, visible, d, scale, scores);
        kernels::softmaxRow(scores, visible);
        // The heads of one position lie side by side in the output. With 2 heads, d = 4 and t = 3,
        // position 2 of head 1 in batch 1 starts at (1·3 + 2)·8 + 4 = 44.
        kernels::weightedRows(scores, vh, visible, d, dst + (bi * t + i) * heads * d + h * d);
      }
    }
  };
  // Alone, a few positions are not worth a region; a team's loop costs little more than a call.
  if (b * heads * s * d > 32768 || leadsTeam()) {
    // With one batch, 20 heads and d = 64, the size test alone brings the work here from 26 keys
    // on (33280 against the limit of 32768).
    parallelChunks(b * heads, 1, attendHeads);
  } else {
    attendHeads(0, b * heads);
  }
}

// Encoding and prompts in bf16: one parallel region; each head's keys and values packed once,
// then every (head, block of 128 query rows) pair through the fused kernel, written straight
// into the merged [B, T, H·D] layout.
void attendInBlocks(const Tensor& q, const Tensor& k, const Tensor& v, std::int64_t s, float scale, bool causal,
                    float* dst) {
  const std::int64_t b = q.dim(0), heads = q.dim(1), t = q.dim(2), d = q.dim(3), stride = k.dim(2);
  const std::int64_t shift = s - t;
  // Rounded up to whole tiles: 100 keys take 128 rows. Packing fills the surplus with zeros, and
  // the kernel still gets the real `s` to mask them.
  const std::int64_t padded = kernels::paddedKeys(s);
  Tensor keys = Tensor::empty({b * heads, padded, d}, DType::bfloat16);
  Tensor values = Tensor::empty({b * heads, padded, d}, DType::bfloat16);
  std::uint16_t* kp = keys.mutableData<std::uint16_t>();
  std::uint16_t* vp = values.mutableData<std::uint16_t>();
  constexpr std::int64_t kBlock = kernels::kAttentionRowBlock;
  // Rounds up so that a short last block counts: 300 queries make blocks of 128, 128 and 44 rows.
  const std::int64_t blocks = (t + kBlock - 1) / kBlock;
  const std::int64_t tasks = b * heads * blocks;
#pragma omp parallel
  {
    // Allocated inside the region, so each thread has its own scratch for all the blocks it takes.
    Tensor scratch = Tensor::empty({kernels::attentionScratchFloats(d)}, DType::float32);
    // Packed a tile of keys at a time: the encoder's 20 heads alone would leave threads idle.
#pragma omp for collapse(2) schedule(static)
    for (std::int64_t bh = 0; bh < b * heads; ++bh) {
      for (std::int64_t key0 = 0; key0 < padded; key0 += kernels::kAttentionKeyTile) {
        const std::int64_t end = std::min(padded, key0 + kernels::kAttentionKeyTile);
        // Source heads are `stride` rows apart and packed heads `padded` rows apart; the two
        // distances must not be mixed up. Tiles do not overlap, so threads can pack parts of the
        // same head together.
        kernels::packKeysBf16(k.data<float>() + bh * stride * d, s, d, kp + bh * padded * d, key0, end);
        kernels::packValuesBf16(v.data<float>() + bh * stride * d, s, d, vp + bh * padded * d, key0, end);
      }
    }
#pragma omp for schedule(dynamic)
    // The barrier that ends the packing loop is essential: a task may need tiles another thread
    // packed. Tasks are handed out dynamically since early causal blocks see fewer keys and finish
    // sooner.
    for (std::int64_t task = 0; task < tasks; ++task) {
      const std::int64_t bh = task / blocks, first = (task % blocks) * kBlock;
      // The last argument is what the block's first row sees; the kernel adds one key per further
      // row, capped at `s`. With 300 queries and keys, the second causal block starts at 129.
      // Without a mask it is already `s`, so the cap holds for every row.
      const kernels::AttentionBlock block =
          kernels::queryBlock(q.data<float>(), dst, bh, first, t, heads, d, causal ? first + shift + 1 : s);
      kernels::attendBlockBf16(block, kp + bh * padded * d, vp + bh * padded * d, s, d, scale, scratch.mutableData<float>());
    }
  }
}

// Float32 on AVX2 with FMA, as attendInBlocks: each head's keys packed once, then every
// (head, block of query rows) pair through the float32 kernel on all threads.
void attendInFloatBlocks(const Tensor& q, const Tensor& k, const Tensor& v, std::int64_t s, float scale, bool causal,
                         float* dst) {
  const std::int64_t b = q.dim(0), heads = q.dim(1), t = q.dim(2), d = q.dim(3), stride = k.dim(2);
  const std::int64_t shift = s - t;
  const std::int64_t padded = kernels::paddedFloatKeys(s);
  Tensor keys = Tensor::empty({b * heads, padded, d}, DType::float32);
  float* kp = keys.mutableData<float>();
  constexpr std::int64_t kBlock = kernels::kFloatAttentionRowBlock;
  const std::int64_t blocks = (t + kBlock - 1) / kBlock;
  const std::int64_t tasks = b * heads * blocks;
#pragma omp parallel
  {
    // Sized by the number of keys, where the bf16 scratch is sized by the channels.
    Tensor scratch = Tensor::empty({kernels::floatAttentionScratchFloats(s)}, DType::float32);
#pragma omp for collapse(2) schedule(static)
    for (std::int64_t bh = 0; bh < b * heads; ++bh) {
      for (std::int64_t key0 = 0; key0 < padded; key0 += kernels::kAttentionKeyTile) {
        kernels::packKeysFloat(k.data<float>() + bh * stride * d, s, d, kp + bh * padded * d, key0,
                               std::min(padded, key0 + kernels::kAttentionKeyTile));
      }
    }
#pragma omp for schedule(dynamic)
    for (std::int64_t task = 0; task < tasks; ++task) {
      const std::int64_t bh = task / blocks, first = (task % blocks) * kBlock;
      // The block size is passed explicitly and must be the one that `first` and the task count
      // were computed with, or rows would be left out or done twice.
      const kernels::AttentionBlock block =
          kernels::queryBlock(q.data<float>(), dst, bh, first, t, heads, d, causal ? first + shift + 1 : s, kBlock);
      // Values are read in place from the caller's tensor, hence `stride` here and `padded` for
      // the packed keys.
      kernels::attendBlockFloat(block, kp + bh * padded * d, v.data<float>() + bh * stride * d, s, d, scale,
                                scratch.mutableData<float>());
    }
  }
}

// Where neither kernel above runs (bf16 products without AVX-512 BF16, float32 with AVX-512 or
// without AVX2), and the earlier form to compare against: per block of rows, two
// single-threaded library products with the softmax between them.
void attendWithLibraryProducts(const Tensor& q, const Tensor& k, const Tensor& v, float scale, bool causal, float* dst) {
  // The key count comes from the tensor's shape and doubles as the distance between heads, so the
  // caller must cut keys and values to the positions in use beforehand.
  const std::int64_t b = q.dim(0), heads = q.dim(1), t = q.dim(2), d = q.dim(3), s = k.dim(2);
  const std::int64_t shift = s - t;
  const GemmType type = modelGemmType();
  const bool bf16 = type == GemmType::bfloat16;
  // Converts each operand once for all tasks. For float32 products it returns an undefined tensor,
  // which is why the bf16 pointers below are then null and never offset.
  const auto bf16Copy = [bf16](const Tensor& x) {
    if (!bf16) return Tensor();
    Tensor c = Tensor::empty(x.shape(), DType::bfloat16);
    convertToBf16(x.data<float>(), c.mutableData<std::uint16_t>(), x.numel());
    return c;
  };
  const Tensor qt = bf16Copy(q), kt = bf16Copy(k), vt = bf16Copy(v);
  const float* qp = q.data<float>();
  const float* kp = k.data<float>();
  const float* vp = v.data<float>();
  const std::uint16_t* qb = bf16 ? qt.data<std::uint16_t>() : nullptr;
  const std::uint16_t* kb = bf16 ? kt.data<std::uint16_t>() : nullptr;
  const std::uint16_t* vb = bf16 ? vt.data<std::uint16_t>() : nullptr;
  constexpr std::int64_t kBlock = kernels::kAttentionRowBlock;
  const std::int64_t blocks = (t + kBlock - 1) / kBlock;
  const std::int64_t tasks = b * heads * blocks;
#pragma omp parallel
  {
    Tensor scoreBlock = Tensor::empty({kBlock, s}, DType::float32);
    // Has no rows for float32 products, where the second product reads the scores buffer directly.
    Tensor probabilityBlock = Tensor::empty({bf16 ? kBlock : 0, s}, DType::bfloat16);
    const std::span<float> scores(scoreBlock.mutableData<float>(), static_cast<std::size_t>(kBlock * s));
    std::uint16_t* probabilities16 = probabilityBlock.mutableData<std::uint16_t>();
#pragma omp for schedule(dynamic)
    for (std::int64_t task = 0; task < tasks; ++task) {
      const std::int64_t bh = task / blocks, first = (task % blocks) * kBlock;
      const std::int64_t rows = std::min(kBlock, t - first);
      const std::int64_t qo = (bh * t + first) * d, ko = bh * s * d;
      const void* qh = bf16 ? static_cast<const void*>(qb + qo) : qp + qo;
      const void* kh = bf16 ? static_cast<const void*>(kb + ko) : kp + ko;
      const void* vh = bf16 ? static_cast<const void*>(vb + ko) : vp + ko;
      // Swapping the row and column steps of the keys (1, d) reads them transposed without a copy.
      // The scale is applied within this product, so the softmax gets finished scores.
      batchedMatmul(type, 1, rows, s, d, MatrixOperand{qh, rows * d, d, 1}, MatrixOperand{kh, s * d, 1, d},
                    scores.data(), s, scale);
      for (std::int64_t i = 0; i < rows; ++i) {
        float* row = scores.data() + i * s;
        const std::int64_t visible = causal ? first + i + shift + 1 : s;
        kernels::softmaxRow(row, visible);
        // The second product runs over all `s` keys, so the scores of hidden keys must become zero
        // weights or later positions would leak into the output.
        std::fill(row + visible, row + s, 0.0f);
        if (bf16) kernels::toBf16(row, probabilities16 + i * s, s);
      }
      const void* pp = bf16 ? static_cast<const void*>(probabilities16) : scores.data();
      const std::int64_t bi = bh / heads, h = bh % heads;
      // The row step of heads·d leaves room for the other heads, so each task fills only its own d
      // columns.
      batchedMatmul(type, 1, rows, d, s, MatrixOperand{pp, rows * s, s, 1}, MatrixOperand{vh, s * d, d, 1},
                    dst + (bi * t + first) * heads * d + h * d, heads * d);
    }
  }
}

}  // namespace

// Applies to the whole process. Calls with 8 queries or fewer take the same path whatever the
// setting.
void setAttentionKernel(AttentionKernel kernel) { kernelSetting().store(kernel); }

AttentionKernel attentionKernel() { return kernelSetting().load(); }

Tensor attentionFused(const Tensor& q, const Tensor& k, const Tensor& v, float scale, AttentionMask mask,
                      std::int64_t keys) {
  checkAttentionShapes(q, k, v);
  const std::int64_t b = q.dim(0), heads = q.dim(1), t = q.dim(2), d = q.dim(3);
  // A negative `keys` means all of them; otherwise only the leading `keys` positions count, as
  // with a buffer that is only partly filled.
  const std::int64_t s = keys < 0 ? k.dim(2) : keys;
  if (s == 0 || s > k.dim(2)) throw TensorError("attention over " + std::to_string(s) + " of " + std::to_string(k.dim(2)) + " positions");
  const bool causal = mask == AttentionMask::causal;
  // Otherwise `shift` would be negative and the first queries would see no key: 5 queries over 3
  // keys would give query 0 a count of -1.
  if (causal && t > s) throw TensorError("causal attention with more queries than keys");
  Tensor out = Tensor::empty({b, t, heads * d}, DType::float32);
  float* dst = out.mutableData<float>();
  if (t <= 8) {
    attendFewQueries(q, k, v, s, scale, causal, dst);
  } else if (kernelSetting() == AttentionKernel::fused && modelGemmType() == GemmType::bfloat16 &&
             kernels::bf16AttentionAvailable(d)) {
    attendInBlocks(q, k, v, s, scale, causal, dst);
  } else if (kernelSetting() == AttentionKernel::fused && modelGemmType() == GemmType::float32 &&
             vectorPath() == VectorPath::avx2 && kernels::float32AttentionAvailable(d)) {
    // With AVX-512 oneDNN's products run twice the vector width: they stay faster there.
    attendInFloatBlocks(q, k, v, s, scale, causal, dst);
  } else {
    // This routine has no separate stride, so it is given keys and values already cut to `s`
    // positions.
    attendWithLibraryProducts(q, leadingRows(k, s), leadingRows(v, s), scale, causal, dst);
  }
  return out;
}

// Meant to be added to the scores: row i is zero up to column i and strongly negative after it.
// For t = 3, row 0 masks columns 1 and 2, and row 2 masks none. The value is finite, so masking
// does not itself bring infinities into the softmax.
Tensor causalMask(std::int64_t t) {
  Tensor m = Tensor::zeros({t, t}, DType::float32);
  float* p = m.mutableData<float>();
  for (std::int64_t i = 0; i < t; ++i) {
    for (std::int64_t j = i + 1; j < t; ++j) p[i * t + j] = -65504.0f;
  }
  return m;
}

Tensor attentionReference(const Tensor& q, const Tensor& k, const Tensor& v, float scale, AttentionMask mask) {
  checkAttentionShapes(q, k, v);
  const std::int64_t b = q.dim(0), heads = q.dim(1), t = q.dim(2), d = q.dim(3), s = k.dim(2);
  const std::int64_t bh = b * heads;
  // Half of the scaling goes to each operand: a scale of 0.25 multiplies queries and keys by 0.5
  // each. The scale must therefore not be negative. Clones are scaled so that the caller's tensors
  // keep their values.
  const float root = std::sqrt(scale);
  Tensor qs = q.clone();
  scaleInPlace(qs, root);
  Tensor ks = k.clone();
  scaleInPlace(ks, root);
  Tensor scores = Tensor::empty({b, heads, t, s}, DType::float32);
  batchedMatmul(GemmType::float32, bh, t, s, d, MatrixOperand{qs.data<float>(), t * d, d, 1},
                MatrixOperand{ks.data<float>(), s * d, 1, d}, scores.mutableData<float>(), s);
  if (mask == AttentionMask::causal) {
    // The mask is square and is added element by element, so unlike attentionFused this cannot
    // take earlier keys in addition to the queries' own.
    if (s != t) throw TensorError("the causal mask needs as many keys as queries");
    const Tensor m = causalMask(t);
    float* sp = scores.mutableData<float>();
    const float* mp = m.data<float>();
#pragma omp parallel for schedule(static)
    for (std::int64_t i = 0; i < bh; ++i) {
      for (std::int64_t e = 0; e < t * t; ++e) sp[i * t * t + e] += mp[e];
    }
  }
  softmaxRows(scores.mutableData<float>(), bh * t, s);
  Tensor out = Tensor::empty({b, heads, t, d}, DType::float32);
  batchedMatmul(GemmType::float32, bh, t, d, s, MatrixOperand{scores.data<float>(), t * s, s, 1},
                MatrixOperand{v.data<float>(), s * d, d, 1}, out.mutableData<float>(), d);
  // The product keeps heads apart, so they are merged last to give the layout attentionFused
  // writes directly.
  return mergeHeads(out);
}

}  // namespace tovik::speech
