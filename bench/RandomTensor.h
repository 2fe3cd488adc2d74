#pragma once

// Model benchmarks' inputs: float32 tensors of standard normal values, the same for a seed.
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "speech/tensor/Tensor.h"

namespace tovik::bench {

inline speech::Tensor randomTensor(speech::Shape shape, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> dist(0.0f, 1.0f);
  std::vector<float> v(static_cast<std::size_t>(speech::shapeElements(shape)));
  for (auto& x : v) x = dist(rng);
  return speech::Tensor::fromFloats(std::move(shape), v);
}

}  // namespace tovik::bench
