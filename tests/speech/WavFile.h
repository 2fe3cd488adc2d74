#pragma once

// Reading the WAV files that speech synthesis writes in the tests.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tovik::testing {

// Reads a 16-bit PCM mono WAV file.
inline std::vector<float> readWav(const std::string& bytes, double& sampleRate) {
  std::vector<float> samples;
  std::size_t at = 12;
  while (at + 8 <= bytes.size()) {
    const std::string id = bytes.substr(at, 4);
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + at + 4, 4);
    if (id == "fmt ") {
      std::uint32_t r = 0;
      std::memcpy(&r, bytes.data() + at + 12, 4);
      sampleRate = r;
    } else if (id == "data") {
      const std::size_t count = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
      for (std::size_t i = 0; i < count; ++i) {
        std::int16_t s = 0;
        std::memcpy(&s, bytes.data() + at + 8 + 2 * i, 2);
        samples.push_back(static_cast<float>(s) / 32768.0f);
      }
      break;
    }
    at += 8 + size;
  }
  return samples;
}

}  // namespace tovik::testing
