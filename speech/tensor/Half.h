#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace tovik::speech {

// IEEE half and bfloat16 conversions in plain C++ (the build targets the baseline x86-64,
// so no F16C); round to nearest even in both directions that narrow.
// Branch-free (so loops over it vectorise) and exact for every value: the exponent and
// mantissa bits moved into float position are rebiased by one multiplication, which also
// normalises subnormals.
inline float halfToFloat(std::uint16_t h) {
  const std::uint32_t em = static_cast<std::uint32_t>(h & 0x7fffu) << 13;
  std::uint32_t bits = std::bit_cast<std::uint32_t>(std::bit_cast<float>(em) * 0x1p112f);
  if (em >= (0x7c00u << 13)) bits = em | 0x7f800000u;  // infinity and NaN
  return std::bit_cast<float>(bits | (static_cast<std::uint32_t>(h & 0x8000u) << 16));
}

inline std::uint16_t floatToHalf(float f) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(f);
  const std::uint32_t sign = (x >> 16) & 0x8000u;
  const std::uint32_t absx = x & 0x7fffffffu;
  if (absx >= 0x7f800000u) {  // inf or NaN
    return static_cast<std::uint16_t>(sign | 0x7c00u | (absx > 0x7f800000u ? 0x200u : 0u));
  }
  if (absx >= 0x477ff000u) return static_cast<std::uint16_t>(sign | 0x7c00u);  // overflow
  if (absx < 0x38800000u) {
    // Subnormal or zero half: let the float unit do the rounding.
    const float a = std::bit_cast<float>(absx) + 0.5f;
    return static_cast<std::uint16_t>(sign | (std::bit_cast<std::uint32_t>(a) - 0x3f000000u));
  }
  const std::uint32_t mantOdd = (absx >> 13) & 1u;
  std::uint32_t r = absx + 0xc8000fffu + mantOdd;  // rebias exponent and round half to even
  return static_cast<std::uint16_t>(sign | (r >> 13));
}

inline float bf16ToFloat(std::uint16_t b) { return std::bit_cast<float>(static_cast<std::uint32_t>(b) << 16); }

// Written as a select rather than an early return so that loops over it vectorise.
inline std::uint16_t floatToBf16(float f) {
  const std::uint32_t x = std::bit_cast<std::uint32_t>(f);
  const std::uint32_t rounded = (x + 0x7fffu + ((x >> 16) & 1u)) >> 16;
  const std::uint32_t quietNan = (x >> 16) | 0x40u;
  return static_cast<std::uint16_t>((x & 0x7fffffffu) > 0x7f800000u ? quietNan : rounded);
}

}  // namespace tovik::speech
