// What reading the target's field costs the correction watch, which reads every 0.2 s for a
// minute after a dictation. The aims: one read under 50 ms, and the whole watch under 2 % of
// one core while the user types.
//   BM_ReadLongField: the Qt text-fields window holding 20000 characters.
//   BM_ReadField/<program>: one read of a 1,000-word document in each toolkit's program
//     (GTK 3, GTK 4, Qt 5, Firefox, LibreOffice), the program found and its focus known; the
//     office offers the caret's paragraph and its neighbours, not the whole document.
//   BM_WatchWhileTyping/<program>: a correction watch on that document while a key is typed
//     every 0.1 s; "core_percent" is this process's CPU time over the wall time.
// Needs a desktop and the programs of scripts/setup-test-apps: outside a desktop, the program
// runs itself again under tests/e2e/with-desktop.
#include <benchmark/benchmark.h>

#include "bench/BriefRun.h"
#include "bench/DesktopBenchMain.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/async/Clock.h"
#include "core/async/SerialQueue.h"
#include "platform/atspi/AtspiFocusedTextReader.h"
#include "platform/x11/X11FrontmostApp.h"
#include "support/DesktopApplication.h"
#include "support/TextFieldsApp.h"
#include "system/correction/CorrectionWatcher.h"
#include "system/correction/FocusedTextWindow.h"
#include "system/insertion/FrontmostApp.h"
#include "x11/XTestKeys.h"

namespace tovik {
namespace {

using e2e::DesktopApplication;

void BM_ReadLongField(benchmark::State& state) {
  std::string text;
  for (int i = 0; text.size() < 20000; ++i) text += "слово" + std::to_string(i) + " ";
  const std::string field = focused_text::capped(text, 20000, 0);  // the first 20000 units
  const auto file = std::filesystem::path(std::getenv("TOVIK_DESKTOP_ROOT")) / "bench-field.txt";
  std::ofstream(file) << field;
  e2e::TextFieldsApp app("text", "Bench field", {"--text-file", file.string()});
  if (!app.waitReady()) {
    state.SkipWithError("the window did not come up");
    return;
  }
  const atspi::AtspiFocusedTextReader reader({.maxUnits = 20000, .messagingTimeout = 0.25, .maxWalkNodes = 400});
  if (!e2e::waitUntil([&] { return reader.readBlocking(app.pid()) == FocusedText::of(field); })) {
    state.SkipWithError("the field was not read whole");
    return;
  }
  for (auto _ : state) {
    FocusedText read = reader.readBlocking(app.pid());
    if (read.kind != FocusedText::Kind::text) state.SkipWithError("a read failed");
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_ReadLongField)->Unit(benchmark::kMillisecond)->UseRealTime();

// 1,000 words in a hundred lines (paragraphs, in the office); the first line is the
// "dictation" the watch looks for, where the caret is when the document opens.
const std::string kDictatedLine = "Я открыл Docker и запустил гитею";
std::string thousandWords() {
  static const char* const words[] = {"слово", "проверка", "текст", "поле", "строка",
                                      "редактор", "Docker", "запустил", "открыл", "быстро"};
  std::string text = kDictatedLine + " конец\n";
  for (int line = 1; line < 100; ++line) {
    for (int w = 0; w < 10; ++w) text += std::string(words[(line * 7 + w * 3) % 10]) + std::to_string(w) + " ";
    text += "\n";
  }
  return text;
}

const atspi::AtspiFocusedTextReader::Options kReading{.maxUnits = 20000, .messagingTimeout = 0.25, .maxWalkNodes = 400};

// The program in front with the document read; its window's process, or none.
std::optional<pid_t> documentShown(const DesktopApplication& app, const atspi::AtspiFocusedTextReader& reader) {
  x11::X11FrontmostApp::install();
  pid_t pid = 0;
  const bool front = e2e::waitUntil(
      [&] {
        const auto current = FrontmostApp::current();
        pid = current && app.owns(current->processID) ? current->processID : 0;
        return pid != 0;
      },
      std::chrono::seconds(60));
  if (!front) return std::nullopt;
  const bool read = e2e::waitUntil(
      [&] {
        const FocusedText field = reader.readBlocking(pid);
        return field.kind == FocusedText::Kind::text && field.text.find(kDictatedLine) != std::string::npos;
      },
      std::chrono::seconds(60));
  if (!read) return std::nullopt;
  return pid;
}

// The program of the benchmark that runs now, on the document; the reading and the watch of
// one program share one start (the browser and the office take seconds to come up).
DesktopApplication& programOf(DesktopApplication::Kind kind) {
  static std::unique_ptr<DesktopApplication> program;
  if (!program || program->kind() != kind) {
    program.reset();
    program = std::make_unique<DesktopApplication>(kind, thousandWords());
  }
  return *program;
}

void BM_ReadField(benchmark::State& state, DesktopApplication::Kind kind) {
  const DesktopApplication& app = programOf(kind);
  const atspi::AtspiFocusedTextReader reader(kReading);
  const std::optional<pid_t> pid = documentShown(app, reader);
  if (!pid) {
    state.SkipWithError("the document was not shown and read");
    return;
  }
  // A read that gets nothing (the program did not answer in time) counts; the watch takes
  // up to two in a row.
  std::size_t units = 0;
  double failed = 0;
  for (auto _ : state) {
    FocusedText read = reader.readBlocking(*pid);
    if (read.kind != FocusedText::Kind::text) ++failed;
    units = std::max(units, static_cast<std::size_t>(focused_text::utf16Length(read.text)));
  }
  state.counters["units"] = static_cast<double>(units);
  state.counters["failed_reads"] = failed;
}

double processCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Runs `job` on `queue` and waits for its result.
template <class F>
auto onQueue(SerialQueue& queue, F job) {
  std::promise<decltype(job())> done;
  queue.post([&] {
    if constexpr (std::is_void_v<decltype(job())>) {
      job();
      done.set_value();
    } else {
      done.set_value(job());
    }
  });
  return done.get_future().get();
}

void BM_WatchWhileTyping(benchmark::State& state, DesktopApplication::Kind kind) {
  const DesktopApplication& app = programOf(kind);
  atspi::AtspiFocusedTextReader reader(kReading);
  const std::optional<pid_t> pid = documentShown(app, reader);
  e2e::XTestKeys keys;
  if (!pid || !keys.usable()) {
    state.SkipWithError("the document was not shown and read");
    return;
  }
  // The watch lives on a queue of its own, as on the program's main thread.
  SerialQueue main("bench.main");
  std::string lastLine;  // on the queue
  std::unique_ptr<CorrectionWatcher> watcher = onQueue(main, [&] {
    auto made = std::make_unique<CorrectionWatcher>(
        CorrectionWatcher::Timing::standard(),
        CorrectionWatcher::Collaborators{&Clock::system(), &main, &reader, nullptr, {}, {},
                                         [&lastLine](std::string_view line) { lastLine = line; }});
    made->start(kDictatedLine, *pid, [](const std::string&, const std::string&) { return false; },
                [](const CorrectionCandidate&) {});
    return made;
  });
  if (!e2e::waitUntil([&] { return onQueue(main, [&] { return watcher->hasBaseline(); }); })) {
    state.SkipWithError("the watch did not find the dictated words");
    return;
  }
  // The user types on the next line, beside the dictation and not in it.
  constexpr std::uint8_t kDown = 116, kLetterX = 53;
  keys.send(kDown, true);
  keys.send(kDown, false);
  const double seconds = bench::briefOr(3.0, 0.5);
  double core = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const double cpu = processCpuSeconds();
    for (int n = 0; n < static_cast<int>(seconds * 10); ++n) {
      keys.send(kLetterX, true);
      keys.send(kLetterX, false);
      main.post([&] { watcher->keyActivity(); });
      std::this_thread::sleep_until(start + std::chrono::milliseconds(100 * (n + 1)));
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    core = 100 * (processCpuSeconds() - cpu) / wall;
    if (!onQueue(main, [&] { return watcher->isWatching(); })) {
      state.SkipWithError(("the watch ended early: " + onQueue(main, [&] { return lastLine; })).c_str());
    }
  }
  state.counters["core_percent"] = core;
  onQueue(main, [&] { watcher.reset(); });
}

void registerPrograms() {
  // The office first: started after another program of the same desktop, its window belonged
  // for a minute to another process than its accessibility connection (seen here, not yet
  // understood), and the reading found no application for the window's process.
  // A brief run reads only the GTK 3 editor, the quickest program to start.
  std::vector<DesktopApplication::Kind> kinds =
      bench::briefOr(DesktopApplication::all(), std::vector{DesktopApplication::Kind::mousepad});
  std::stable_partition(kinds.begin(), kinds.end(),
                        [](auto kind) { return kind == DesktopApplication::Kind::libreOfficeWriter; });
  for (const auto kind : kinds) {
    if (!DesktopApplication::offersText(kind)) continue;
    const std::string name = DesktopApplication::name(kind);
    benchmark::RegisterBenchmark(("BM_ReadField/" + name).c_str(), BM_ReadField, kind)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_WatchWhileTyping/" + name).c_str(), BM_WatchWhileTyping, kind)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1);
  }
}

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) {
  tovik::registerPrograms();
  return tovik::bench::runUnderDesktop(argc, argv);
}
