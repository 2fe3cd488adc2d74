// Writes a Whisper model with random weights in the installed layout:
//   tovik_make_test_model OUT_DIR [--quantized GROUP] [--seed N] [--shape small|large-v3-turbo]
// or a scripted one, whose greedy decoding emits the given tokens:
//   tovik_make_test_model OUT_DIR --script ID,ID,... [--variant ending|endless|doubtful] [--language CODE]
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <sstream>
#include <vector>

#include "tools/whisper/ScriptedModel.h"
#include "tools/whisper/TestModel.h"

namespace {

// The program name is passed twice because the text has two usage lines.
void printUsage(std::FILE* to, const char* program) {
  std::fprintf(to,
               "usage: %s OUT_DIR [--quantized GROUP] [--seed N] [--shape small|large-v3-turbo]\n"
               "       %s OUT_DIR --script ID,ID,... [--variant ending|endless|doubtful] [--language CODE]\n"
               "Writes a Whisper model with random weights (or a scripted one) into OUT_DIR.\n",
               program, program);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tovik;
  // Help is looked for before anything else is checked, so it wins wherever it stands, even after
  // a wrong argument.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      printUsage(stdout, argv[0]);
      return 0;
    }
  }
  // An option where the folder goes is a mistake, not a folder's name.
  if (argc < 2 || argv[1][0] == '-') {
    printUsage(stderr, argv[0]);
    return 2;
  }
  tools::TestModelOptions options;
  options.dims = tools::smallTestDimensions();
  std::optional<tools::ScriptedModelOptions> scripted;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // Null for the last argument. An option that lacks its value then matches no branch below and
    // is reported as an unknown argument.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (arg == "--script" && value) {
      // Starts from fresh options, so a repeated --script replaces the earlier script and also
      // resets a variant or language given before it.
      scripted.emplace();
      std::stringstream items(value);
      for (std::string item; std::getline(items, item, ',');) {
        // Five digits at most keeps std::stoi within int, the largest value being 99999. "12,,7"
        // is refused for its empty item, but a comma at the very end is accepted, as getline
        // yields no item after it.
        if (item.empty() || item.size() > 5 || item.find_first_not_of("0123456789") != std::string::npos) {
          std::fprintf(stderr, "--script: \"%s\" is not a token id\n", item.c_str());
          return 2;
        }
        scripted->script.push_back(std::stoi(item));
      }
      // Steps over the value, which would otherwise be read as the next option.
      ++i;
    } else if (arg == "--variant" && value && scripted) {
      // Reached only once --script has been read, so --variant and --language must come after it.
      const std::string variant = value;
      using Variant = tools::ScriptedModelOptions::Variant;
      if (variant == "ending") {
        scripted->variant = Variant::ending;
      } else if (variant == "endless") {
        scripted->variant = Variant::endless;
      } else if (variant == "doubtful") {
        scripted->variant = Variant::doubtful;
      } else {
        std::fprintf(stderr, "--variant: unknown variant %s\n", value);
        return 2;
      }
      ++i;
    } else if (arg == "--language" && value && scripted) {
      scripted->language = value;
      ++i;
    } else if (arg == "--quantized" && value) {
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
        // "small" needs no action, as those dimensions were set before the loop.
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
    if (scripted) {
      // Once a script was given, only its own options are used: quantization, seed and shape are
      // not passed on.
      tools::writeScriptedModel(argv[1], *scripted);
    } else {
      tools::writeTestModel(argv[1], options);
    }
  } catch (const std::exception& e) {
    // A failed write exits with 1, a wrong command line with 2, so a calling script can tell them
    // apart.
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
