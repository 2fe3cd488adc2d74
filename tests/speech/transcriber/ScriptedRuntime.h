#pragma once

// A recognition runtime with scripted answers and virtual durations, for the transcriber's
// bookkeeping: every call takes `callSeconds` of the test's clock (a cancelled window decode
// stops early, as a cooperative runtime would), the load `loadSeconds` that nothing cuts
// short. It records every call.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/Sleep.h"
#include "speech/MLXWhisperError.h"
#include "speech/RecognitionRuntime.h"
#include "tests/speech/ScriptedModels.h"

namespace tovik::speech::testing {

struct RuntimeScript {
  double callSeconds = 1;
  double loadSeconds = 2;
  std::int64_t loadPeak = 123456;
  WhisperRuntime::Output output;  // the answer of `transcribe`
  // The answer of `transcribeWindow` for its call number (from 0) and language.
  std::function<WhisperRuntime::WindowOutput(int, const std::optional<std::string>&)> window =
      [](int call, const std::optional<std::string>& language) {
        WhisperRuntime::WindowOutput output;
        output.text = "w" + std::to_string(call);
        output.language = language.value_or("ru");
        output.tokens = 3;
        return output;
      };
  std::exception_ptr loadFailure;  // thrown by the load at its end, while set
  std::vector<std::string> calls;  // "load", "transcribe", "window <language>", "unload", …
  int windowCalls = 0;
  int cancelledWindows = 0;
};

class ScriptedRuntime final : public RecognitionRuntime {
 public:
  ScriptedRuntime(RuntimeScript* script, Clock* clock) : script_(script), clock_(clock) {}
  const WhisperTokenizer& tokenizer() const override { return bundleTokenizer(); }
  Task<WhisperRuntime::Output> transcribe(std::vector<float>, WhisperRequest request) override {
    script_->calls.push_back("transcribe " + request.language.value_or("auto"));
    co_await sleepThroughCancellation(*clock_, script_->callSeconds);
    if (unloaded_) throw MLXWhisperError::unloaded();
    co_return script_->output;
  }
  Task<WhisperRuntime::WindowOutput> transcribeWindow(std::vector<float>, std::optional<std::string> language,
                                                      WhisperRequest) override {
    const int call = script_->windowCalls++;
    script_->calls.push_back("window " + language.value_or("auto"));
    try {
      co_await sleep(*clock_, script_->callSeconds);
    } catch (const CancellationError&) {
      ++script_->cancelledWindows;
      throw;
    }
    if (unloaded_) throw MLXWhisperError::unloaded();
    co_return script_->window(call, language);
  }
  Task<WhisperRuntime::Probe> probe(std::vector<float>, std::vector<int>, std::string, int) override {
    co_return WhisperRuntime::Probe{};
  }
  Task<void> unload() override {
    script_->calls.emplace_back("unload");
    unloaded_ = true;
    co_return;
  }

 private:
  RuntimeScript* script_;
  Clock* clock_;
  bool unloaded_ = false;
};

class ScriptedLoader final : public RecognitionRuntimeLoader {
 public:
  ScriptedLoader(RuntimeScript* script, Clock* clock) : script_(script), clock_(clock) {}
  Task<std::shared_ptr<RecognitionRuntime>> load(std::filesystem::path directory, WhisperRuntime::Options) override {
    script_->calls.push_back("load " + directory.filename().string());
    co_await sleepThroughCancellation(*clock_, script_->loadSeconds);
    if (script_->loadFailure) std::rethrow_exception(script_->loadFailure);
    co_return std::make_shared<ScriptedRuntime>(script_, clock_);
  }
  void resetPeakMemory() override { peak_ = 0; }
  std::int64_t peakMemory() const override { return peak_ + script_->loadPeak; }

 private:
  RuntimeScript* script_;
  Clock* clock_;
  std::int64_t peak_ = 0;
};

}  // namespace tovik::speech::testing
