// From an XTest key press to the monitor's pressBegan on a real main executor (a run loop
// on its own thread, the system clock): the X server, the XInput2 tap's reader thread, the
// hop to the main executor and one decider step. Target: p99 under 5 ms.
//
// Needs a desktop: outside one, the program runs itself again under tests/e2e/with-desktop.
#include <benchmark/benchmark.h>

#include "bench/BriefRun.h"
#include "bench/DesktopBenchMain.h"
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11HotkeyEnvironment.h"
#include "system/hotkey/HotkeyMonitor.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace tovik;
using Clock = std::chrono::steady_clock;

constexpr unsigned kRightAlt = 108;

// The monitor on a run loop of its own, as the program's main executor runs it.
class LiveWatch {
 public:
  LiveWatch() {
    loop_ = std::thread([this] { executor_.run(); });
    std::promise<void> ready;
    executor_.post([&] {
      HotkeyDecider::Configuration config(HotkeyTrigger::rightOption());
      config.doubleTapEnabled = false;  // every release ends the press at once
      monitor_ = std::make_unique<HotkeyMonitor>(config, executor_, tovik::Clock::system(),
                                                 x11::makeX11HotkeyEnvironment(executor_, {}));
      monitor_->onAction = [this](HotkeyAction a) {
        std::lock_guard lock(mutex_);
        last_ = a;
        ++actions_;
        changed_.notify_all();
      };
      monitor_->start();
      ready.set_value();
    });
    ready.get_future().get();
  }
  ~LiveWatch() {
    std::promise<void> gone;
    executor_.post([&] {
      monitor_.reset();
      gone.set_value();
    });
    gone.get_future().get();
    executor_.stop();
    loop_.join();
  }

  // Waits for the next action; false after 2 s without one.
  bool waitFor(HotkeyAction expected, long& count) {
    std::unique_lock lock(mutex_);
    const bool arrived = changed_.wait_for(lock, std::chrono::seconds(2), [&] { return actions_ > count; });
    count = actions_;
    return arrived && last_ == expected;
  }
  long actions() {
    std::lock_guard lock(mutex_);
    return actions_;
  }

 private:
  RunLoopExecutor executor_;
  std::thread loop_;
  std::unique_ptr<HotkeyMonitor> monitor_;
  std::mutex mutex_;
  std::condition_variable changed_;
  HotkeyAction last_ = HotkeyAction::pressEnded;
  long actions_ = 0;
};

void BM_XTestPressToPressBegan(benchmark::State& state) {
  auto sender = x11::X11Connection::open();
  if (!sender) {
    state.SkipWithError("no X display");
    return;
  }
  LiveWatch watch;
  Display* d = sender->display();
  std::vector<double> latencies;
  long count = watch.actions();
  for (auto _ : state) {
    const auto sent = Clock::now();
    XTestFakeKeyEvent(d, kRightAlt, True, CurrentTime);
    XFlush(d);
    const bool began = watch.waitFor(HotkeyAction::pressBegan, count);
    const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
    state.SetIterationTime(seconds);
    latencies.push_back(seconds);
    XTestFakeKeyEvent(d, kRightAlt, False, CurrentTime);
    XFlush(d);
    const bool ended = watch.waitFor(HotkeyAction::pressEnded, count);
    if (!began || !ended) {
      state.SkipWithError("the monitor did not report the press");
      break;
    }
  }
  if (latencies.empty()) return;
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, std::size_t(q * latencies.size()))]; };
  state.counters["p50_ms"] = at(0.50) * 1e3;
  state.counters["p99_ms"] = at(0.99) * 1e3;
  state.counters["max_ms"] = latencies.back() * 1e3;
}
BENCHMARK(BM_XTestPressToPressBegan)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(tovik::bench::briefOr(2000, 50));

}  // namespace

int main(int argc, char** argv) { return tovik::bench::runUnderDesktop(argc, argv); }
