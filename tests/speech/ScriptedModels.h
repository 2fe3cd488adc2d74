#pragma once

// Scripted models written once per test program into a private temporary folder, and the
// tokenizer of the build tree's speech bundle.
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "speech/WhisperTokenizer.h"
#include "tools/whisper/ScriptedModel.h"

namespace tovik::speech::testing {

inline const WhisperTokenizer& bundleTokenizer() {
  static const auto tokenizer = WhisperTokenizer::multilingual(100, ResourceBundle(TOVIK_SPEECH_BUNDLE_DIR));
  return *tokenizer;
}

// The text every scripted model of these tests speaks, and its tokens.
inline const std::string kScriptText = " Hello world, this is a test.";
inline std::vector<int> scriptTokens() { return bundleTokenizer().encode(kScriptText); }

// A folder holding the model for `options`, made on first use and removed at exit.
class ScriptedModelFolder {
 public:
  explicit ScriptedModelFolder(const tools::ScriptedModelOptions& options, const std::string& name)
      : path_(std::filesystem::temp_directory_path() /
              ("tovik-scripted-" + std::to_string(::getpid()) + "-" + name)) {
    tools::writeScriptedModel(path_, options);
  }
  ~ScriptedModelFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline tools::ScriptedModelOptions scripted(std::vector<int> script,
                                            tools::ScriptedModelOptions::Variant variant =
                                                tools::ScriptedModelOptions::Variant::ending) {
  tools::ScriptedModelOptions options;
  options.script = std::move(script);
  options.variant = variant;
  return options;
}

}  // namespace tovik::speech::testing
