// The program's start and quit as the desktop sees them, under the desktop harness: from the
// start of the release `tovik` to its tray item registered with the (stand-in) watcher (target
// under 1 s), and from SIGTERM to the process's exit (target under 3 s; QuitBench times the
// engine's part with a large model busy). Each iteration is a fresh process on a finished first
// run.
#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench/BriefRun.h"
#include "bench/DesktopBenchMain.h"
#include "support/StatusNotifierWatcher.h"
#include "support/TextFieldsApp.h"

namespace tovik::bench {
namespace {

using namespace std::chrono_literals;

e2e::StatusNotifierWatcher& watcher() {
  static int argc = 1;
  static char name[] = "tovik_program_bench";
  static char* argv[] = {name, nullptr};
  static QCoreApplication application(argc, argv);
  static e2e::StatusNotifierWatcher* shared = [] {
    auto* made = new e2e::StatusNotifierWatcher;
    if (!made->own()) std::fprintf(stderr, "cannot own the watcher's name\n");
    const std::filesystem::path config = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Tovik";
    std::filesystem::create_directories(config);
    std::ofstream(config / "defaults.json") << R"({"TovikHasCompletedOnboarding": true})";
    return made;
  }();
  return *shared;
}

bool pumpUntil(const std::function<bool()>& condition) {
  return e2e::waitUntil(
      [&] {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return condition();
      },
      30s);
}

pid_t start() {
  const pid_t program = ::fork();
  if (program == 0) {
    ::execl(TOVIK_PROGRAM, TOVIK_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return program;
}

bool stop(pid_t program) {
  ::kill(program, SIGTERM);
  int status = -1;
  return pumpUntil([&] { return ::waitpid(program, &status, WNOHANG) == program; }) && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

void BM_StartToTrayItem(benchmark::State& state) {
  e2e::StatusNotifierWatcher& tray = watcher();
  for (auto _ : state) {
    tray.clear();
    const auto begin = std::chrono::steady_clock::now();
    const pid_t program = start();
    if (!pumpUntil([&] { return !tray.items().isEmpty(); })) state.SkipWithError("no tray item");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    if (!stop(program)) state.SkipWithError("the quit failed");
  }
}
BENCHMARK(BM_StartToTrayItem)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(briefOr(3, 1));

void BM_SignalToExit(benchmark::State& state) {
  e2e::StatusNotifierWatcher& tray = watcher();
  for (auto _ : state) {
    tray.clear();
    const pid_t program = start();
    if (!pumpUntil([&] { return !tray.items().isEmpty(); })) state.SkipWithError("no tray item");
    const auto begin = std::chrono::steady_clock::now();
    if (!stop(program)) state.SkipWithError("the quit failed");
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
}
BENCHMARK(BM_SignalToExit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(briefOr(3, 1));

}  // namespace
}  // namespace tovik::bench

int main(int argc, char** argv) { return tovik::bench::runUnderDesktop(argc, argv); }
