#pragma once

// The seam between the transcriber and a loaded model: what the transcriber asks of a
// runtime, and how it gets one. `WhisperRuntimeLoader` gives the real runtime; tests give a
// scripted one, so that the transcriber's bookkeeping runs in virtual time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/Clock.h"
#include "core/async/Task.h"
#include "speech/WhisperRuntime.h"

namespace tovik::speech {

class RecognitionRuntime {
 public:
  virtual ~RecognitionRuntime() = default;
  virtual const WhisperTokenizer& tokenizer() const = 0;
  virtual Task<WhisperRuntime::Output> transcribe(std::vector<float> samples, WhisperRequest request) = 0;
  virtual Task<WhisperRuntime::WindowOutput> transcribeWindow(std::vector<float> melInput,
                                                              std::optional<std::string> language,
                                                              WhisperRequest request) = 0;
  virtual Task<WhisperRuntime::Probe> probe(std::vector<float> samples, std::vector<int> promptTokens,
                                            std::string language, int top) = 0;
  // Work asked afterwards fails with MLXWhisperError.unloaded. Never fails.
  virtual Task<void> unload() = 0;
  // Whether the model's files changed on disk since the load (WhisperRuntime::weightsFileChanged).
  virtual bool modelFileChanged() const { return false; }
};

class RecognitionRuntimeLoader {
 public:
  virtual ~RecognitionRuntimeLoader() = default;
  virtual Task<std::shared_ptr<RecognitionRuntime>> load(std::filesystem::path directory,
                                                         WhisperRuntime::Options options) = 0;
  // The model memory accounting's peak, for the load's report.
  virtual void resetPeakMemory() = 0;
  virtual std::int64_t peakMemory() const = 0;
};

// Loads `WhisperRuntime`s inside `gate`, with the resources of `bundle` (none: the bundle
// beside the program). `gate` and `clock` outlive the loader and its runtimes.
class WhisperRuntimeLoader final : public RecognitionRuntimeLoader {
 public:
  WhisperRuntimeLoader(GPUWorkGate* gate, const Clock* clock, std::optional<ResourceBundle> bundle = std::nullopt)
      : gate_(gate), clock_(clock), bundle_(std::move(bundle)) {}
  Task<std::shared_ptr<RecognitionRuntime>> load(std::filesystem::path directory,
                                                 WhisperRuntime::Options options) override;
  void resetPeakMemory() override;
  std::int64_t peakMemory() const override;

 private:
  GPUWorkGate* gate_;
  const Clock* clock_;
  std::optional<ResourceBundle> bundle_;
};

}  // namespace tovik::speech
