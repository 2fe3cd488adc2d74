// Fuzz target for the safetensors header parser: any byte string must either parse into a
// layout whose every range lies inside the input, or throw SafetensorsError.
#include <cstddef>
#include <cstdint>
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
