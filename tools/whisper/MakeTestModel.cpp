// Writes a Whisper model with random weights in the installed layout:
//   tovik_make_test_model OUT_DIR [--quantized GROUP] [--seed N] [--shape small|large-v3-turbo]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/whisper/TestModel.h"

int main(int argc, char** argv) {
  using namespace tovik;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR [--quantized GROUP] [--seed N] [--shape small|large-v3-turbo]\n", argv[0]);
    return 2;
  }
  tools::TestModelOptions options;
  options.dims = tools::smallTestDimensions();
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--quantized" && value) {
      options.quantization = speech::WhisperQuantization{std::atoi(value), 8};
      ++i;
    } else if (arg == "--seed" && value) {
      options.seed = static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
      ++i;
    } else if (arg == "--shape" && value) {
      const std::string shape = value;
      if (shape == "large-v3-turbo") {
        options.dims = tools::largeV3TurboDimensions();
      } else if (shape != "small") {
        std::fprintf(stderr, "unknown shape %s\n", value);
        return 2;
      }
      ++i;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", arg.c_str());
      return 2;
    }
  }
  try {
    tools::writeTestModel(argv[1], options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
