// The quit while the recogniser decodes: the program's backend on the desktop harness, the
// recogniser on a scripted model of the large-v3-turbo shape in 8 bits speaking a long script,
// a warm-up take timing the recogniser's steps, then a 5-s take released and the backend's
// willTerminate called a third of the way into its decode (as the warm-up timed it). Counter
// `quit_s`: the seconds willTerminate took (the whole shutdown, with its bounded wait for model
// work; target under 2.5 s); `work_left` is 1 when that wait ran out. One quit per process: the wait closes the process's model-work
// gate for good.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DesktopBenchMain.h"
#include "bench/BenchModelShape.h"
#include "bench/ModelBenchMain.h"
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

class QuitRoad : e2e::ProgramProcess {
 public:
  QuitRoad() {
    std::system(("pactl set-default-source " + std::string(std::getenv("TOVIK_DESKTOP_FIFO_MIC"))).c_str());
    samples_ = e2e::synthesisedSpeech(kSpoken);
    samples_.resize(5 * 16000, 0);
    const speech::ResourceBundle bundle(TOVIK_SPEECH_BUNDLE_DIR);
    const auto tokenizer = speech::WhisperTokenizer::multilingual(100, bundle);
    tools::ScriptedModelOptions model;
    // The sentence, then ordinary text tokens: a long decode of distinct tokens.
    model.script = tokenizer->encode(" Я открыл докер и запустил тесты, потом собрал новую версию.");
    for (int token = 1000; model.script.size() < 200; ++token) {
      if (std::find(model.script.begin(), model.script.end(), token) == model.script.end()) model.script.push_back(token);
    }
    model.dims = benchModelDimensions();
    model.nMels = model.dims->nMels;
    model.quantization = speech::WhisperQuantization{64, 8};
    const auto written = folder() / "written";
    tools::writeScriptedModel(written, model);
    MLXWhisperModelManager manager = e2e::BackendRoad::installAsRecommended(paths, written);
    std::filesystem::remove_all(written);
    window_ = std::make_unique<e2e::TextFieldsApp>("line", "Quit bench");
    window_->waitReady();
    road_ = std::make_unique<e2e::BackendRoad>(paths, manager, main, board);
  }

  app::RealBackend& backend() { return road_->backend(); }

  // One whole take, to learn how long the recogniser takes to reach its decode; negative on
  // failure.
  double secondsToDecode() {
    if (!waitFor([&] { return road_->model().asrReadiness.get() == app::ASRReadiness::ready(); },
                 std::chrono::minutes(5))) {
      return -1;
    }
    if (!release()) return -1;
    if (!waitFor([&] { return backend().controller().state().kind() == DictationState::Kind::idle; },
                 std::chrono::minutes(2))) {
      return -1;
    }
    auto* transcriber = dynamic_cast<speech::MLXWhisperTranscriber*>(backend().transcriber().get());
    if (!transcriber) return -1;
    std::promise<speech::MLXWhisperTranscriber::Diagnostics> diagnostics;
    road_->recogniserQueue().post([&diagnostics, transcriber] { diagnostics.set_value(transcriber->lastDiagnostics()); });
    const auto d = diagnostics.get_future().get();
    decodeSeconds_ = d.decodeTime;
    return d.melTime + d.encodeTime;
  }

  double decodeSeconds() const { return decodeSeconds_; }

  // Seconds willTerminate took `after` seconds into the recognition of a released take.
  double quitDuringDecode(double after) {
    if (!release()) return -1;
    std::this_thread::sleep_for(std::chrono::duration<double>(after));
    const auto start = Steady::now();
    backend().willTerminate();
    return std::chrono::duration<double>(Steady::now() - start).count();
  }

  // Whether the quit's wait ran out with model work still running.
  bool workLeft() const {
    std::ifstream log(TovikPaths::logsDirectory(TovikPaths::stateBase(paths)) / TovikLog::fileName);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return text.find("Quit: MLX work still running after the wait") != std::string::npos;
  }

 private:
  // A spoken take, released; true once its recognition runs.
  bool release() {
    key(true);
    if (!waitFor([&] { return backend().controller().state().kind() == DictationState::Kind::recording; })) return false;
    {
      e2e::Speaker speaker(samples_);
      waitFor([&] { return speaker.done(); });
    }
    key(false);
    return waitFor([&] { return backend().controller().state().kind() == DictationState::Kind::transcribing; });
  }

  void key(bool press) {
    const auto before = backend().hotkeyMonitor()->tapKeyEvents();
    keys_.send(e2e::xkey::of(app::hotkeyTrigger(app::HotkeyChoices::linuxDefault)), press);
    waitFor([&] { return backend().hotkeyMonitor()->tapKeyEvents() > before; });
  }

  e2e::XTestKeys keys_;
  std::vector<std::int16_t> samples_;
  std::unique_ptr<e2e::TextFieldsApp> window_;
  std::unique_ptr<e2e::BackendRoad> road_;
  double decodeSeconds_ = 0;
};

void BM_QuitDuringDecode(benchmark::State& state) {
  QuitRoad road;
  const double toDecode = road.secondsToDecode();
  if (toDecode < 0) {
    state.SkipWithError("the warm-up take did not finish");
    return;
  }
  for (auto _ : state) {
    // A third of the way into the decode, as the warm-up take timed it.
    const double took = road.quitDuringDecode(toDecode + road.decodeSeconds() / 3);
    if (took < 0) {
      state.SkipWithError("the decode did not start");
      return;
    }
    state.SetIterationTime(took);
    state.counters["quit_s"] = took;
    state.counters["work_left"] = road.workLeft() ? 1 : 0;
    state.counters["to_decode_s"] = toDecode;
    state.counters["decode_s"] = road.decodeSeconds();
  }
}
BENCHMARK(BM_QuitDuringDecode)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik::bench

int main(int argc, char** argv) {
  tovik::bench::chooseThreadWaiting(argv);
  return tovik::bench::runUnderDesktop(argc, argv);
}
