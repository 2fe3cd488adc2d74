// The whole road on the desktop harness, through the program's backend, from the release of the
// dictation key to the text in another program's field, for a 5-s take: the real recorder on the
// harness's FIFO microphone
// (fed at the pace of speech while the key is held), the recogniser on a scripted model of the
// large-v3-turbo shape in 8 bits (the real model's arithmetic) that speaks 20 tokens, the
// cleaning pipeline, and the paste through the clipboard and XTest into the Qt test window.
//
// Counters (seconds, median of 5 takes): `total` key release → text in the field, split into
// consecutive stages that add up to it, each between two moments this process sees:
// `capture_flush` (release → the take handed to recognition), `recognition` (→ cleaning
// begins), `cleaning` (→ delivery begins), `paste` (→ the target fetches the text from our
// clipboard) and `field` (→ the window reports the text). The inserter's own call ends only
// after it has seen the fetch, so it is not a boundary. `spectrogram`, `encoder` and `decoding`
// are the recogniser's own timings within `recognition`.
// The process runs itself once per thread count (the machine's, then 2): OpenMP takes its
// thread count from the environment of the process that starts the model's worker. Its threads
// wait as in every program that runs the model (configureThreadWaiting).
#include <benchmark/benchmark.h>
#include <omp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DesktopBenchMain.h"
#include "bench/BenchModelShape.h"
#include "bench/ModelBenchMain.h"
#include "core/async/Executor.h"
#include "road/BackendRoad.h"
#include "road/ProgramProcess.h"
#include "road/Speech.h"
#include "speech/WhisperTokenizer.h"
#include "support/TextFieldsApp.h"
#include "tools/whisper/ScriptedModel.h"
#include "tools/whisper/TestModel.h"
#include "x11/XTestKeys.h"

namespace tovik::bench {
namespace {

using Steady = std::chrono::steady_clock;

const std::string kSpoken = "я открыл докер и запустил тесты, потом собрал новую версию";
// 20 distinct tokens.
const std::string kScript = " Я открыл докер и запустил тесты, потом собрал новую версию.";
const std::string kCleaned = "Я открыл Docker и запустил тесты, потом собрал новую версию.";
constexpr double kTakeSeconds = 5;

double since(Steady::time_point start, Steady::time_point end) {
  return std::chrono::duration<double>(end - start).count();
}

// The spoken sentence, padded with faint noise (or cut) to the take's length.
std::vector<std::int16_t> take() {
  auto samples = e2e::synthesisedSpeech(kSpoken);
  samples.resize(static_cast<std::size_t>(kTakeSeconds * 16000), 0);
  for (std::size_t i = 0; i < samples.size(); i += 7) samples[i] = static_cast<std::int16_t>(samples[i] + 3);
  return samples;
}

class Road : e2e::ProgramProcess {
 public:
  Road() {
    std::system(("pactl set-default-source " + std::string(std::getenv("TOVIK_DESKTOP_FIFO_MIC"))).c_str());
    samples_ = take();

    const speech::ResourceBundle bundle(TOVIK_SPEECH_BUNDLE_DIR);
    const auto tokenizer = speech::WhisperTokenizer::multilingual(100, bundle);
    tools::ScriptedModelOptions model;
    model.script = tokenizer->encode(kScript);
    model.dims = benchModelDimensions();
    model.nMels = model.dims->nMels;
    model.quantization = speech::WhisperQuantization{64, 8};
    scriptTokens_ = model.script.size();
    const auto written = folder() / "written";
    tools::writeScriptedModel(written, model);
    MLXWhisperModelManager manager = e2e::BackendRoad::installAsRecommended(paths, written);
    std::filesystem::remove_all(written);

    window_ = std::make_unique<e2e::TextFieldsApp>("line", "Road bench");
    window_->waitReady();
    // The backend prepares the model in the background as it attaches.
    road_ = std::make_unique<e2e::BackendRoad>(paths, manager, main, board);
    stateChanges_ = backend().controller().observeState([this](const DictationState& state) {
      const auto now = Steady::now();
      switch (state.kind()) {
        case DictationState::Kind::transcribing: handedOver_ = now; break;
        case DictationState::Kind::cleaning: recognised_ = now; break;
        case DictationState::Kind::inserting: cleaned_ = now; break;
        default: break;
      }
    });
  }

  app::RealBackend& backend() { return road_->backend(); }

  std::size_t scriptTokens() const { return scriptTokens_; }

  struct Split {
    double total = 0, captureFlush = 0, spectrogram = 0, encoder = 0, decoding = 0, recognition = 0, cleaning = 0,
           paste = 0, field = 0;
  };

  // One take; false when the text did not land.
  bool dictate(Split& split) {
    key(dictationKey(), true);
    if (!waitFor([&] { return backend().controller().state().kind() == DictationState::Kind::recording; })) return false;
    const auto before = captured();
    speak();
    if (!waitFor([&] { return captured() >= before + static_cast<std::int64_t>(samples_.size()); })) return false;
    expected_ += kCleaned;
    const auto released = Steady::now();
    const std::uint64_t requests = board.dataRequests();
    std::optional<Steady::time_point> fetched;
    key(dictationKey(), false);
    // The target's fetch is served by this process's event loop, as waitFor pumps it.
    if (!waitFor([&] {
          if (!fetched && board.dataRequests() != requests) fetched = Steady::now();
          return window_->fields().line == expected_;
        }))
      return false;
    const auto landed = Steady::now();
    if (!waitFor([&] {
          return backend().controller().state().kind() == DictationState::Kind::idle &&
                 backend().inserter().pendingRestore().isDone();
        }))
      return false;
    std::promise<speech::MLXWhisperTranscriber::Diagnostics> diagnostics;
    auto* transcriber = dynamic_cast<speech::MLXWhisperTranscriber*>(backend().transcriber().get());
    if (!transcriber) return false;
    road_->recogniserQueue().post([&diagnostics, transcriber] { diagnostics.set_value(transcriber->lastDiagnostics()); });
    const auto d = diagnostics.get_future().get();
    // A stage seen in the same pump as the next one is 0; a fetch never seen (the text typed,
    // not pasted) leaves the whole delivery to `paste`.
    const auto fetchedAt = std::clamp(fetched.value_or(landed), cleaned_, landed);
    split.total = since(released, landed);
    split.captureFlush = since(released, handedOver_);
    split.recognition = since(handedOver_, recognised_);
    split.cleaning = since(recognised_, cleaned_);
    split.paste = since(cleaned_, fetchedAt);
    split.field = since(fetchedAt, landed);
    split.spectrogram = d.melTime;
    split.encoder = d.encodeTime;
    split.decoding = d.decodeTime;
    return true;
  }

 private:
  static std::uint8_t dictationKey() { return e2e::xkey::of(app::hotkeyTrigger(app::HotkeyChoices::linuxDefault)); }
  std::int64_t captured() {
    auto* snapshotting = dynamic_cast<AudioSnapshotting*>(&backend().recorder());
    return snapshotting ? snapshotting->capturedSampleCount() : 0;
  }
  void key(std::uint8_t code, bool press) {
    const auto before = backend().hotkeyMonitor()->tapKeyEvents();
    keys_.send(code, press);
    waitFor([&] { return backend().hotkeyMonitor()->tapKeyEvents() > before; });
  }
  void speak() {
    e2e::Speaker speaker(samples_);
    waitFor([&] { return speaker.done(); });
  }

  e2e::XTestKeys keys_;
  std::vector<std::int16_t> samples_;
  std::size_t scriptTokens_ = 0;
  std::unique_ptr<e2e::TextFieldsApp> window_;
  std::unique_ptr<e2e::BackendRoad> road_;
  Subscription stateChanges_;
  Steady::time_point handedOver_, recognised_, cleaned_;
  std::string expected_;
};

Road& road() {
  static Road instance;
  static const bool warm = [] {
    Road::Split ignored;
    return instance.dictate(ignored);  // loads the model and warms every piece
  }();
  (void)warm;
  return instance;
}

void BM_KeyReleaseToText(benchmark::State& state) {
  auto& r = road();
  Road::Split split;
  for (auto _ : state) {
    if (!r.dictate(split)) {
      state.SkipWithError("the text did not land");
      return;
    }
    state.SetIterationTime(split.total);
  }
  state.counters["threads"] = std::atoi(std::getenv("OMP_NUM_THREADS"));
  state.counters["script_tokens"] = static_cast<double>(r.scriptTokens());
  state.counters["total_s"] = split.total;
  state.counters["capture_flush_s"] = split.captureFlush;
  state.counters["spectrogram_s"] = split.spectrogram;
  state.counters["encoder_s"] = split.encoder;
  state.counters["decoding_s"] = split.decoding;
  state.counters["recognition_s"] = split.recognition;
  state.counters["cleaning_s"] = split.cleaning;
  state.counters["paste_s"] = split.paste;
  state.counters["field_s"] = split.field;
}
BENCHMARK(BM_KeyReleaseToText)->Iterations(1)->Repetitions(briefOr(5, 1))->ReportAggregatesOnly(true)->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Runs this program again with OMP_NUM_THREADS set, once per thread count (the machine's, then
// 2); the exit status is the first failure's.
int runPerThreadCount(int argc, char** argv) {
  int status = 0;
  // A brief run keeps to the machine's own thread count.
  const std::vector<int> counts =
      briefRun() ? std::vector<int>{omp_get_num_procs()} : std::vector<int>{omp_get_num_procs(), 2};
  for (const int threads : counts) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
      ::execv("/proc/self/exe", argv);
      ::_exit(127);
    }
    int result = 0;
    ::waitpid(child, &result, 0);
    if (status == 0 && !(WIFEXITED(result) && WEXITSTATUS(result) == 0)) status = 1;
  }
  (void)argc;
  return status;
}

}  // namespace
}  // namespace tovik::bench

int main(int argc, char** argv) {
  // The model's worker waits as the application's does: the setting is inherited by every run below.
  tovik::bench::chooseThreadWaiting(argv);
  if (std::getenv("TOVIK_DESKTOP_ROOT") && !std::getenv("OMP_NUM_THREADS")) {
    return tovik::bench::runPerThreadCount(argc, argv);
  }
  return tovik::bench::runUnderDesktop(argc, argv);
}
