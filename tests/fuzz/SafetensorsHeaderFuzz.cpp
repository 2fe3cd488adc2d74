// Fuzz target for the safetensors header parser: any byte string must either parse into a
// layout whose every range lies inside the input, or throw SafetensorsError. Built as a
// libFuzzer entry point under the `fuzz` preset, and as a plain program (main below) that
// replays the seed corpus as a test in every other build.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "speech/tensor/Safetensors.h"
#include "speech/tensor/TensorError.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovik::speech;
  const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(data), size);
  try {
    const SafetensorsLayout layout = parseSafetensors(file);
    if (layout.dataStart > size) std::abort();
    for (const auto& e : layout.entries) {
      if (e.begin > e.end || e.end > size - layout.dataStart) std::abort();
      if (e.end - e.begin != static_cast<std::uint64_t>(shapeElements(e.shape)) * dtypeSize(e.dtype)) std::abort();
    }
  } catch (const SafetensorsError&) {
  }
  return 0;
}

#ifndef TOVIK_LIBFUZZER
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Replays every file of the given folders (or single files) through the target.
int main(int argc, char** argv) {
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(argv[i])) {
      for (const auto& entry : std::filesystem::directory_iterator(argv[i])) files.push_back(entry.path());
    } else {
      files.emplace_back(argv[i]);
    }
    for (const auto& path : files) {
      std::ifstream in(path, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
      ++count;
    }
  }
  std::printf("replayed %d inputs\n", count);
  return count > 0 ? 0 : 1;
}
#endif
