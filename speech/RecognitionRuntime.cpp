/*
 * Connects the transcriber's runtime interface to `WhisperRuntime`. The loader awaits the load and
 * wraps the result in an adapter that shares ownership of it; from then on the adapter passes each
 * call straight through, moving the audio and the request along. A failed load leaves as an
 * exception before any adapter exists.
 */
#include "speech/RecognitionRuntime.h"

#include "speech/tensor/MemoryAccounting.h"

namespace tovik::speech {

namespace {

// The real runtime behind the seam; it keeps the runtime alive while a call of it runs.
class LoadedWhisperRuntime final : public RecognitionRuntime {
 public:
  explicit LoadedWhisperRuntime(std::shared_ptr<WhisperRuntime> runtime) : runtime_(std::move(runtime)) {}
  const WhisperTokenizer& tokenizer() const override { return runtime_->tokenizer(); }
  Task<WhisperRuntime::Output> transcribe(std::vector<float> samples, WhisperRequest request) override {
    return runtime_->transcribe(std::move(samples), std::move(request));
  }
  Task<WhisperRuntime::WindowOutput> transcribeWindow(std::vector<float> melInput, std::optional<std::string> language,
                                                      WhisperRequest request) override {
    return runtime_->transcribeWindow(std::move(melInput), std::move(language), std::move(request));
  }
  Task<WhisperRuntime::Probe> probe(std::vector<float> samples, std::vector<int> promptTokens, std::string language,
                                    int top) override {
    return runtime_->probe(std::move(samples), std::move(promptTokens), std::move(language), top);
  }
  Task<void> unload() override { return runtime_->unload(); }
  bool modelFileChanged() const override { return runtime_->weightsFileChanged(); }

 private:
  std::shared_ptr<WhisperRuntime> runtime_;
};

}  // namespace

Task<std::shared_ptr<RecognitionRuntime>> WhisperRuntimeLoader::load(std::filesystem::path directory,
                                                                     WhisperRuntime::Options options) {
  // A bundle already set in the options wins over the loader's own. If neither is set, the option
  // stays empty and `WhisperRuntime::load` receives it so.
  if (!options.bundle) options.bundle = bundle_;
  auto runtime = co_await WhisperRuntime::load(std::move(directory), std::move(options), gate_, clock_);
  co_return std::make_shared<LoadedWhisperRuntime>(std::move(runtime));
}

// The peak is kept by free functions and not per loader, so loaders share one figure. Reset it
// before the load to be measured, then read `peakMemory` afterwards.
void WhisperRuntimeLoader::resetPeakMemory() { memory::resetPeak(); }

std::int64_t WhisperRuntimeLoader::peakMemory() const { return memory::peakBytes(); }

}  // namespace tovik::speech
