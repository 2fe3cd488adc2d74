// What one delivered dictation costs the usage-statistics store on the main executor when its
// queue is as large as it gets: 30 closed days, 3 crash reports of 256 KiB, an open day with
// 2,000 latency samples and 50 error codes. The whole queue is rewritten per dictation
// (JSONFile: temporary file, fsync, rename, folder fsync); the target is under 10 ms of CPU,
// the disk's flush is waiting, not CPU, and shows in the real time only.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "core/async/Clock.h"
#include "core/support/JSONFile.h"
#include "core/support/IsoDate.h"
#include "core/telemetry/TelemetryStore.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;

std::string crashReport(std::size_t bytes) {
  std::string report;
  while (report.size() < bytes) report += "Thread 0 Crashed: /usr/lib/x86_64-linux-gnu/libc.so.6 \"abort\" +0x1a\n";
  report.resize(bytes);
  return report;
}

TelemetryState fullQueue(Date today) {
  TelemetryState state;
  for (int i = 0; i < 30; ++i) {
    DailyUsage day("2024-02-" + std::to_string(10 + i % 19));
    day.dictations = 120;
    day.latenciesMs.assign(120, 800 + i);
    for (int code = 0; code < 20; ++code) day.errors["Error.code" + std::to_string(code)] = code;
    state.pendingDays.push_back(day.summary());
  }
  for (int i = 0; i < 3; ++i) {
    state.pendingCrashes.push_back({"Tovik-" + std::to_string(i) + ".json", today, crashReport(256 * 1024)});
  }
  DailyUsage open(IsoDate::format(today).substr(0, 10));
  open.dictations = 1999;
  open.latenciesMs.assign(DailyUsage::maxLatencySamples, 950);
  for (int code = 0; code < 50; ++code) open.errors["Error.code" + std::to_string(code)] = 1;
  state.today = open;
  return state;
}

void BM_RecordDictationOnAFullQueue(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "tovik-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const fs::path folder = fs::path(pattern) / "Telemetry";
  // Noon UTC is the same date in Berlin, so no dictation closes the day.
  const Date now = IsoDate::parse("2024-03-06T12:00:00Z").value();
  JSONFile::write(fullQueue(now), folder / TelemetryStore::queueFileName);
  DayCalendar calendar("Europe/Berlin", "de_DE");
  TelemetryStore store(folder, calendar, Clock::system());
  if (!store.state().today || store.state().pendingCrashes.size() != 3) {
    state.SkipWithError("the full queue did not load");
    return;
  }
  for (auto _ : state) store.recordDictation(12, 4.2, false, "ru", 0.85, now);
  state.counters["queue_bytes"] = static_cast<double>(fs::file_size(store.queueURL()));
  fs::remove_all(pattern);
}
BENCHMARK(BM_RecordDictationOnAFullQueue)->Unit(benchmark::kMillisecond);

// The part of the above that is the JSON writer alone: the same document, encoded in memory.
void BM_EncodeFullQueue(benchmark::State& state) {
  const TelemetryState queue = fullQueue(IsoDate::parse("2024-03-06T12:00:00Z").value());
  for (auto _ : state) {
    nlohmann::json document = queue;
    std::string bytes = document.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
    benchmark::DoNotOptimize(bytes.data());
  }
}
BENCHMARK(BM_EncodeFullQueue)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik
BENCHMARK_MAIN();
