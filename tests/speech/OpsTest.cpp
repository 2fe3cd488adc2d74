#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "speech/tensor/Half.h"
#include "speech/tensor/Matmul.h"
#include "speech/tensor/Ops.h"
#include "speech/tensor/PackedAttention.h"
#include "speech/tensor/Quantize.h"
#include "speech/tensor/TensorError.h"

namespace tovik::speech {
namespace {

Tensor randomTensor(Shape shape, std::uint32_t seed, float scale = 1.0f) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> dist(0.0f, scale);
  std::vector<float> v(static_cast<std::size_t>(shapeElements(shape)));
  for (auto& x : v) x = dist(rng);
  return Tensor::fromFloats(std::move(shape), v);
}

float maxAbsDiff(const Tensor& a, const Tensor& b) {
  EXPECT_EQ(a.shape(), b.shape());
  const auto x = a.toVector(), y = b.toVector();
  float m = 0.0f;
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) m = std::max(m, std::fabs(x[i] - y[i]));
  return m;
}

// Straightforward double-precision versions the kernels are checked against.
Tensor naiveLinear(const Tensor& x, const Tensor& w, const Tensor& bias) {
  const auto xv = x.toVector(), wv = w.toVector(), bv = bias.toVector();
  const std::int64_t k = w.dim(1), n = w.dim(0), m = x.numel() / k;
  std::vector<float> y(static_cast<std::size_t>(m * n));
  for (std::int64_t r = 0; r < m; ++r) {
    for (std::int64_t j = 0; j < n; ++j) {
      double acc = bv.empty() ? 0.0 : bv[static_cast<std::size_t>(j)];
      for (std::int64_t i = 0; i < k; ++i) acc += double(xv[static_cast<std::size_t>(r * k + i)]) * wv[static_cast<std::size_t>(j * k + i)];
      y[static_cast<std::size_t>(r * n + j)] = static_cast<float>(acc);
    }
  }
  Shape s = x.shape();
  s.back() = n;
  return Tensor::fromFloats(s, y);
}

// Attention in double precision, [B, H, T, D] → [B, T, H·D]; a causal query i sees keys up to
// i + S − T.
Tensor naiveAttention(const Tensor& q, const Tensor& k, const Tensor& v, double scale, bool causal) {
  const auto qv = q.toVector(), kv = k.toVector(), vv = v.toVector();
  const std::int64_t b = q.dim(0), heads = q.dim(1), t = q.dim(2), d = q.dim(3), s = k.dim(2);
  std::vector<float> out(static_cast<std::size_t>(b * t * heads * d));
  std::vector<double> w(static_cast<std::size_t>(s));
  for (std::int64_t bh = 0; bh < b * heads; ++bh) {
    for (std::int64_t i = 0; i < t; ++i) {
      const std::int64_t visible = causal ? i + s - t + 1 : s;
      double top = -1e300, total = 0;
      for (std::int64_t j = 0; j < visible; ++j) {
        double dot = 0;
        for (std::int64_t e = 0; e < d; ++e) dot += double(qv[static_cast<std::size_t>((bh * t + i) * d + e)]) * kv[static_cast<std::size_t>((bh * s + j) * d + e)];
        w[static_cast<std::size_t>(j)] = dot * scale;
        top = std::max(top, dot * scale);
      }
      for (std::int64_t j = 0; j < visible; ++j) total += w[static_cast<std::size_t>(j)] = std::exp(w[static_cast<std::size_t>(j)] - top);
      for (std::int64_t e = 0; e < d; ++e) {
        double acc = 0;
        for (std::int64_t j = 0; j < visible; ++j) acc += w[static_cast<std::size_t>(j)] * vv[static_cast<std::size_t>((bh * s + j) * d + e)];
        out[static_cast<std::size_t>(((bh / heads) * t + i) * heads * d + (bh % heads) * d + e)] = static_cast<float>(acc / total);
      }
    }
  }
  return Tensor::fromFloats({b, t, heads * d}, out);
}

class OpsTest : public ::testing::Test {
 protected:
  void SetUp() override { setModelGemmType(GemmType::float32); }
  void TearDown() override { setModelProducts(defaultModelProducts()); }
};

TEST_F(OpsTest, ElementwiseKernelsMatchTheLibraryFunctions) {
  float worstExp = 0.0f, worstErf = 0.0f;
  for (float x = -80.0f; x <= 80.0f; x += 0.01f) {
    worstExp = std::max(worstExp, std::fabs(expApprox(x) - std::exp(x)) / std::exp(x));
  }
  for (float x = -6.0f; x <= 6.0f; x += 0.001f) worstErf = std::max(worstErf, std::fabs(erfApprox(x) - std::erf(x)));
  EXPECT_LT(worstExp, 3e-7f);
  EXPECT_LT(worstErf, 6e-7f);  // a few float32 ulps near 1: far below what a model notices

  Tensor g = Tensor::fromFloats({4}, {-3.0f, -0.5f, 0.0f, 2.0f});
  geluInPlace(g);
  const auto gv = g.toVector();
  const float in[] = {-3.0f, -0.5f, 0.0f, 2.0f};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(gv[static_cast<std::size_t>(i)], 0.5 * in[i] * (1 + std::erf(in[i] / std::sqrt(2.0))), 1e-6);

  std::vector<float> row = {1000.0f, 1001.0f, 1002.0f};  // shifted by the maximum: no overflow
  softmaxRows(row.data(), 1, 3);
  EXPECT_NEAR(row[2], 1.0 / (1 + std::exp(-1.0) + std::exp(-2.0)), 1e-6);
  EXPECT_NEAR(row[0] + row[1] + row[2], 1.0f, 1e-6);
}

TEST_F(OpsTest, LayerNormNormalisesEachRow) {
  const Tensor x = randomTensor({3, 5, 16}, 1, 3.0f);
  const Tensor w = randomTensor({16}, 2).cast(DType::float16);
  const Tensor b = randomTensor({16}, 3).cast(DType::float16);
  const Tensor y = layerNorm(x, w, b);
  const auto xv = x.toVector(), yv = y.toVector(), wv = w.toVector(), bv = b.toVector();
  for (int r = 0; r < 15; ++r) {
    double mean = 0, var = 0;
    for (int i = 0; i < 16; ++i) mean += xv[static_cast<std::size_t>(r * 16 + i)];
    mean /= 16;
    for (int i = 0; i < 16; ++i) var += std::pow(xv[static_cast<std::size_t>(r * 16 + i)] - mean, 2);
    var /= 16;
    for (int i = 0; i < 16; ++i) {
      const double expected = (xv[static_cast<std::size_t>(r * 16 + i)] - mean) / std::sqrt(var + 1e-5) * wv[static_cast<std::size_t>(i)] + bv[static_cast<std::size_t>(i)];
      EXPECT_NEAR(yv[static_cast<std::size_t>(r * 16 + i)], expected, 1e-4);
    }
  }
  EXPECT_EQ(layerNorm(x, w.toFloat32(), b.toFloat32()).toVector(), yv);  // float32 parameters used as they are
  EXPECT_THROW(layerNorm(x, randomTensor({8}, 4), randomTensor({8}, 5)), TensorError);
}

// Row i of every batch gains table row offset + i, exactly, in every table type: a decoder
// step's one row, batches of a width that is no whole number of conversion pieces, and an
// input large enough to be shared among threads.
TEST_F(OpsTest, AddRowsAddsTheTableRowsFromAnOffset) {
  struct Case {
    Shape shape;
    std::int64_t offset;
  };
  for (const DType type : {DType::float32, DType::bfloat16, DType::float16}) {
    for (const Case& c : {Case{{1, 1, 1280}, 4}, Case{{2, 3, 300}, 2}, Case{{1, 100, 1280}, 0}}) {
      const std::int64_t t = c.shape[1], width = c.shape[2];
      const Tensor table = randomTensor({c.offset + t + 1, width}, 50).cast(type);
      Tensor x = randomTensor(c.shape, 51);
      const auto before = x.toVector(), rows = table.toVector();
      addRowsInPlace(x, table, c.offset);
      const auto after = x.toVector();
      std::size_t wrong = 0;
      for (std::size_t e = 0; e < after.size(); ++e) {
        const auto i = static_cast<std::int64_t>(e) / width % t, j = static_cast<std::int64_t>(e) % width;
        wrong += after[e] != before[e] + rows[static_cast<std::size_t>((c.offset + i) * width + j)];
      }
      EXPECT_EQ(wrong, 0u) << dtypeName(type) << " " << shapeString(c.shape);
    }
  }
  Tensor x = randomTensor({1, 3, 8}, 52);
  EXPECT_THROW(addRowsInPlace(x, randomTensor({4, 8}, 53), 2), TensorError);
}

TEST_F(OpsTest, LinearMatchesNaiveProductInEveryWeightType) {
  const Tensor x = randomTensor({2, 7, 48}, 10);
  const Tensor w = randomTensor({40, 48}, 11, 0.2f);
  const Tensor b = randomTensor({40}, 12);
  const Tensor expected = naiveLinear(x, w, b);
  EXPECT_LT(maxAbsDiff(linear(x, w, b), expected), 1e-4f);
  EXPECT_LT(maxAbsDiff(linear(x, w.cast(DType::float16), b), naiveLinear(x, w.cast(DType::float16), b)), 1e-4f);
  if (cpuHasNativeBf16()) {
    setModelGemmType(GemmType::bfloat16);
    EXPECT_LT(maxAbsDiff(linear(x, w, b), expected), 0.05f);  // bf16 operands: 8-bit mantissas
  }
  EXPECT_THROW(linear(x, randomTensor({40, 47}, 13), b), TensorError);
}

// Products sharing one input in one pass (different heights, group sizes, with and without a
// bias) give each matrix's own product; above 16 rows each goes its own way.
TEST_F(OpsTest, QuantizedProductsOnSameInputMatchEachAlone) {
  const QuantizedMatrix a = quantize(randomTensor({40, 256}, 80, 0.1f), 64, 8);
  const QuantizedMatrix b = quantize(randomTensor({7, 256}, 81, 0.1f), 32, 8);
  const QuantizedMatrix c = quantize(randomTensor({33, 256}, 82, 0.1f), 128, 4);
  const Tensor biasA = randomTensor({40}, 83), biasC = randomTensor({33}, 84), none;
  const std::vector<QuantizedProduct> products{{&a, &biasA}, {&b, &none}, {&c, &biasC}};
  for (const std::int64_t rows : {1, 3, 16, 17}) {
    const Tensor x = randomTensor({1, rows, 256}, 85);
    const std::vector<Tensor> together = quantizedLinears(x, products);
    ASSERT_EQ(together.size(), 3u);
    const Tensor alone[] = {quantizedLinear(x, a, biasA), quantizedLinear(x, b, Tensor()), quantizedLinear(x, c, biasC)};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(together[i].shape(), alone[i].shape()) << i;
      EXPECT_LT(maxAbsDiff(together[i], alone[i]), 1e-4f) << rows << " rows, matrix " << i;
    }
  }
  const Tensor wrongBias = randomTensor({39}, 86);
  const std::vector<QuantizedProduct> misfit{{&a, &wrongBias}, {&b, &none}};
  EXPECT_THROW(quantizedLinears(randomTensor({1, 1, 256}, 87), misfit), TensorError);
}

// GELU and the residual add done in the product's pass match the separate passes, for the
// plain and the 8-bit weights, on the fused row kernel (few rows) and the library product.
TEST_F(OpsTest, LinearOutputGeluAndResidualMatchSeparatePasses) {
  const Tensor w = randomTensor({96, 128}, 21, 0.1f), bias = randomTensor({96}, 22);
  const QuantizedMatrix q = quantize(w, 64, 8);
  for (const std::int64_t rows : {3, 40}) {
    const Tensor x = randomTensor({1, rows, 128}, 23);
    const auto plain = [&](const LinearOutput& o) { return linear(x, w, bias, o); };
    const auto eight = [&](const LinearOutput& o) { return quantizedLinear(x, q, bias, o); };
    for (const auto& product : {std::function<Tensor(const LinearOutput&)>(plain), std::function<Tensor(const LinearOutput&)>(eight)}) {
      const Tensor base = product({});
      Tensor expectedGelu = base.clone();
      geluInPlace(expectedGelu);
      EXPECT_LT(maxAbsDiff(product(LinearOutput{.gelu = true}), expectedGelu), 1e-5f) << rows;

      const Tensor start = randomTensor({1, rows, 96}, 24);
      Tensor residual = start.clone();
      const Tensor result = product(LinearOutput{.residual = &residual});
      EXPECT_EQ(result.bytes(), residual.bytes()) << "the residual itself is the result";
      Tensor expectedSum = start.clone();
      addInPlace(expectedSum, base);
      EXPECT_LT(maxAbsDiff(residual, expectedSum), 1e-5f) << rows;
    }
    Tensor wrong = randomTensor({1, rows, 95}, 25);
    EXPECT_THROW(linear(x, w, bias, LinearOutput{.residual = &wrong}), TensorError);
    Tensor fits = randomTensor({1, rows, 96}, 26);
    EXPECT_THROW(quantizedLinear(x, q, bias, LinearOutput{.gelu = true, .residual = &fits}), TensorError);
  }
}

TEST_F(OpsTest, Conv1dMatchesDirectConvolution) {
  const std::int64_t len = 9, cin = 5, cout = 6;
  const Tensor x = randomTensor({2, len, cin}, 20);
  const Tensor w = randomTensor({cout, 3, cin}, 21);
  const Tensor b = randomTensor({cout}, 22);
  for (const std::int64_t stride : {1, 2}) {
    const Tensor y = conv1d(x, w, b, stride, 1);
    const std::int64_t outLen = (len + 2 - 3) / stride + 1;
    ASSERT_EQ(y.shape(), (Shape{2, outLen, cout}));
    const auto xv = x.toVector(), wv = w.toVector(), bv = b.toVector(), yv = y.toVector();
    for (std::int64_t bi = 0; bi < 2; ++bi) {
      for (std::int64_t t = 0; t < outLen; ++t) {
        for (std::int64_t o = 0; o < cout; ++o) {
          double acc = bv[static_cast<std::size_t>(o)];
          for (std::int64_t kk = 0; kk < 3; ++kk) {
            const std::int64_t p = t * stride - 1 + kk;
            if (p < 0 || p >= len) continue;
            for (std::int64_t c = 0; c < cin; ++c) acc += double(xv[static_cast<std::size_t>((bi * len + p) * cin + c)]) * wv[static_cast<std::size_t>((o * 3 + kk) * cin + c)];
          }
          EXPECT_NEAR(yv[static_cast<std::size_t>((bi * outLen + t) * cout + o)], acc, 1e-4);
        }
      }
    }
  }
}

TEST_F(OpsTest, FusedAttentionMatchesReference) {
  struct Case {
    std::int64_t t, s;
    AttentionMask mask;
  };
  // Long prompts take the product path, short ones the direct kernel.
  for (const Case c : {Case{40, 40, AttentionMask::none}, Case{40, 40, AttentionMask::causal}, Case{3, 3, AttentionMask::causal},
                       Case{1, 37, AttentionMask::none}, Case{12, 50, AttentionMask::none},
                       Case{200, 200, AttentionMask::causal}}) {  // several blocks of query rows
    const Tensor q = randomTensor({2, 3, c.t, 16}, 30);
    const Tensor k = randomTensor({2, 3, c.s, 16}, 31);
    const Tensor v = randomTensor({2, 3, c.s, 16}, 32);
    const float scale = 0.25f;
    const Tensor fused = attentionFused(q, k, v, scale, c.mask);
    const Tensor reference = attentionReference(q, k, v, scale, c.mask);
    EXPECT_LT(maxAbsDiff(fused, reference), 2e-5f) << c.t << " queries over " << c.s;
  }
  if (cpuHasNativeBf16()) {
    // The product path in bf16 (encoder attention): within bf16 rounding of the reference.
    setModelGemmType(GemmType::bfloat16);
    const Tensor q = randomTensor({1, 3, 300, 16}, 36), k = randomTensor({1, 3, 300, 16}, 37), v = randomTensor({1, 3, 300, 16}, 38);
    const Tensor fused = attentionFused(q, k, v, 0.25f, AttentionMask::causal);
    setModelGemmType(GemmType::float32);
    EXPECT_LT(maxAbsDiff(fused, attentionReference(q, k, v, 0.25f, AttentionMask::causal)), 0.05f);
  }
  // The mask of three tokens hides exactly the entries above the diagonal.
  const auto m = causalMask(3).toVector();
  EXPECT_EQ(m, (std::vector<float>{0, -65504, -65504, 0, 0, -65504, 0, 0, 0}));
  // A causal first query attends to the first key only: its output is that key's value.
  const Tensor q = randomTensor({1, 1, 4, 8}, 33), k = randomTensor({1, 1, 4, 8}, 34), v = randomTensor({1, 1, 4, 8}, 35);
  const auto out = attentionReference(q, k, v, 0.3f, AttentionMask::causal).toVector();
  for (int e = 0; e < 8; ++e) EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(e)], v.toVector()[static_cast<std::size_t>(e)]);
}

TEST_F(OpsTest, AttentionKernelsMatchReferenceOnEveryHeadWidthAndMask) {
  struct Case {
    std::int64_t t, s, d;
    AttentionMask mask;
  };
  // Widths the own kernels take (16 … 128) and one they leave to library products (24); key
  // counts off the 64-key tiles and the 16-key groups; prompts continuing a cache (fewer queries
  // than keys); blocks of 128 or 48 query rows with a short last block, ending in tiles of 1 to
  // 6 rows.
  const Case cases[] = {{300, 300, 64, AttentionMask::none}, {300, 300, 64, AttentionMask::causal},
                        {40, 100, 64, AttentionMask::causal}, {130, 1500, 64, AttentionMask::none},
                        {50, 77, 16, AttentionMask::none},    {129, 129, 32, AttentionMask::causal},
                        {20, 65, 128, AttentionMask::causal}, {33, 33, 24, AttentionMask::causal},
                        {3, 70, 64, AttentionMask::causal},   {49, 49, 64, AttentionMask::causal},
                        {11, 40, 32, AttentionMask::none},    {45, 200, 16, AttentionMask::causal}};
  for (const Case& c : cases) {
    // Keys and values also as the leading positions of a preallocated cache with room left.
    const Tensor kRoom = randomTensor({1, 3, c.s + 9, c.d}, 41), vRoom = randomTensor({1, 3, c.s + 9, c.d}, 42);
    const Tensor q = randomTensor({1, 3, c.t, c.d}, 40), k = leadingRows(kRoom, c.s), v = leadingRows(vRoom, c.s);
    const float scale = 1.0f / std::sqrt(static_cast<float>(c.d));
    const Tensor reference = naiveAttention(q, k, v, scale, c.mask == AttentionMask::causal);
    for (const GemmType type : {GemmType::float32, GemmType::bfloat16}) {
      if (type == GemmType::bfloat16 && !cpuHasNativeBf16()) continue;
      setModelGemmType(type);
      // float32 within float rounding; bf16 operands within their rounding (as the products).
      const float tolerance = type == GemmType::float32 ? 2e-5f : 0.03f;
      for (const AttentionKernel kernel : {AttentionKernel::fused, AttentionKernel::libraryProducts}) {
        setAttentionKernel(kernel);
        const Tensor inCache = attentionFused(q, kRoom, vRoom, scale, c.mask, c.s);
        EXPECT_LT(maxAbsDiff(attentionFused(q, k, v, scale, c.mask), reference), tolerance)
            << c.t << " queries over " << c.s << ", width " << c.d << (type == GemmType::float32 ? ", float32" : ", bf16")
            << (kernel == AttentionKernel::fused ? ", fused" : ", library");
        EXPECT_EQ(inCache.toVector(), attentionFused(q, k, v, scale, c.mask).toVector()) << "in a cache, " << c.t << " over " << c.s;
      }
      setAttentionKernel(AttentionKernel::fused);
    }
    setModelGemmType(GemmType::float32);
  }
  // A key count beyond the positions held, or none at all, is refused, not read past the cache.
  const Tensor q = randomTensor({1, 2, 3, 16}, 43), k = randomTensor({1, 2, 10, 16}, 44);
  EXPECT_THROW(attentionFused(q, k, k, 0.25f, AttentionMask::none, 11), TensorError);
  EXPECT_THROW(attentionFused(q, k, k, 0.25f, AttentionMask::none, 0), TensorError);
  EXPECT_THROW(attentionFused(q, k, k, 0.25f, AttentionMask::causal, 2), TensorError);  // fewer keys than queries
  EXPECT_THROW(leadingRows(k, 11), TensorError);
}

// Keys and values packed once for many later queries (the decoder's cross-attention): one
// query (a decoding step, one row at a time), a few (in groups of 4, 2 and 1 rows), and more
// than a block of 128 rows; key
// counts off the tiles; two batch entries; every width the kernels take. 16-bit operands, so
// the tolerance of the bf16 kernel above (float16 keeps to a tenth of it).
TEST_F(OpsTest, PackedKeysValuesMatchReference) {
  struct Case {
    std::int64_t b, t, s, d;
  };
  const Case cases[] = {{1, 1, 1500, 64}, {2, 1, 77, 16}, {1, 1, 65, 128}, {1, 3, 100, 32},
                        {2, 130, 300, 64}, {1, 7, 70, 128}, {1, 6, 40, 16}};
  for (const Case& c : cases) {
    const Tensor q = randomTensor({c.b, 3, c.t, c.d}, 45), k = randomTensor({c.b, 3, c.s, c.d}, 46),
                 v = randomTensor({c.b, 3, c.s, c.d}, 47);
    const float scale = 1.0f / std::sqrt(static_cast<float>(c.d));
    const PackedKeysValues packed = packKeysValues(k, v);
    EXPECT_LT(maxAbsDiff(attentionPacked(q, packed, scale), naiveAttention(q, k, v, scale, false)),
              packed.keys.dtype() == DType::bfloat16 ? 0.03f : 3e-3f)
        << c.b << " × " << c.t << " queries over " << c.s << ", width " << c.d;
  }
  const PackedKeysValues packed = packKeysValues(randomTensor({1, 2, 10, 16}, 48), randomTensor({1, 2, 10, 16}, 49));
  EXPECT_THROW(attentionPacked(randomTensor({1, 2, 1, 32}, 50), packed, 0.25f), TensorError);
  EXPECT_THROW(attentionPacked(randomTensor({1, 3, 1, 16}, 51), packed, 0.25f), TensorError);
  EXPECT_THROW(packKeysValues(randomTensor({1, 2, 10, 24}, 52), randomTensor({1, 2, 10, 24}, 53)), TensorError);
}

TEST_F(OpsTest, HeadsConcatEmbeddingAndSinusoids) {
  const Tensor x = randomTensor({2, 5, 12}, 40);
  EXPECT_EQ(mergeHeads(splitHeads(x, 3)).toVector(), x.toVector());
  EXPECT_EQ(splitHeads(x, 3).shape(), (Shape{2, 3, 5, 4}));

  const Tensor a = randomTensor({1, 2, 5, 4}, 41), b = randomTensor({1, 2, 1, 4}, 42);
  const Tensor ab = concat(a, b, 2);
  ASSERT_EQ(ab.shape(), (Shape{1, 2, 6, 4}));
  EXPECT_EQ(ab.toVector()[6 * 4 + 5 * 4], b.toVector()[4]);  // second head's appended row
  EXPECT_THROW(concat(a, randomTensor({1, 3, 1, 4}, 43), 2), TensorError);

  const Tensor table = randomTensor({6, 4}, 44).cast(DType::float16);
  Tensor ids = Tensor::empty({1, 2}, DType::int32);
  ids.mutableData<std::int32_t>()[0] = 5;
  ids.mutableData<std::int32_t>()[1] = 0;
  const auto rows = embedding(table, ids).toVector();
  EXPECT_EQ(rows[0], table.toVector()[20]);
  ids.mutableData<std::int32_t>()[1] = 6;
  EXPECT_THROW(embedding(table, ids), TensorError);

  const auto s = sinusoids(3, 8).toVector();
  EXPECT_EQ(std::vector<float>(s.begin(), s.begin() + 8), (std::vector<float>{0, 0, 0, 0, 1, 1, 1, 1}));
  EXPECT_FLOAT_EQ(s[8], std::sin(1.0f));
  EXPECT_THROW(sinusoids(3, 7), TensorError);
}

TEST_F(OpsTest, QuantisationLayoutAndErrorBound) {
  // Hand-checked layout: one group of 32 values 0 … 31 → scale 31/255, bias 0.
  std::vector<float> ramp(32);
  for (int i = 0; i < 32; ++i) ramp[static_cast<std::size_t>(i)] = static_cast<float>(i);
  const QuantizedMatrix r = quantize(Tensor::fromFloats({1, 32}, ramp), 32, 8);
  ASSERT_EQ(r.weight.shape(), (Shape{1, 8}));
  EXPECT_EQ(r.scales.dtype(), DType::float16);
  const float scale = r.scales.toVector()[0];
  EXPECT_EQ(scale, halfToFloat(floatToHalf(31.0f / 255.0f)));
  const std::uint32_t w0 = r.weight.data<std::uint32_t>()[0];
  for (int j = 0; j < 4; ++j) EXPECT_EQ((w0 >> (8 * j)) & 0xff, static_cast<std::uint32_t>(std::nearbyint(j / scale))) << j;

  // Ties round to even: a group {0, 1.5, 2.5, 255, …} with scale 1 and bias 0.
  std::vector<float> ties(32, 0.0f);
  ties[1] = 1.5f;
  ties[2] = 2.5f;
  ties[3] = 255.0f;
  const QuantizedMatrix t = quantize(Tensor::fromFloats({1, 32}, ties), 32, 8);
  EXPECT_EQ(t.weight.data<std::uint32_t>()[0], 0xff020200u);

  for (const int bits : {8, 4, 6}) {
    for (const int group : {32, 64, 128}) {
      const Tensor w = randomTensor({24, 256}, 50 + static_cast<std::uint32_t>(bits), 0.1f).cast(DType::float16);
      const QuantizedMatrix q = quantize(w, group, bits);
      const auto back = dequantize(q).toVector(), orig = w.toVector();
      const auto scales = q.scales.toVector();
      for (std::size_t i = 0; i < orig.size(); ++i) {
        const float s = scales[i / 256 * (256 / group) + (i % 256) / group];
        ASSERT_LE(std::fabs(back[i] - orig[i]), 0.5f * s + 2e-3f * std::fabs(orig[i]) + 1e-4f) << bits << "/" << group << " at " << i;
      }
      // Fused few-row kernel and the dequantise-and-multiply path agree with a product on
      // the dequantised matrix.
      const Tensor bias = randomTensor({24}, 60);
      for (const std::int64_t rows : {1, 3, 16, 17}) {
        const Tensor x = randomTensor({rows, 256}, 61);
        EXPECT_LT(maxAbsDiff(quantizedLinear(x, q, bias), naiveLinear(x, dequantize(q), bias)), 1e-3f) << rows;
      }
    }
  }
  EXPECT_THROW(quantize(randomTensor({2, 48}, 70), 32, 8), TensorError);
  EXPECT_THROW(quantize(randomTensor({2, 64}, 71), 48, 8), TensorError);
}

}  // namespace
}  // namespace tovik::speech
