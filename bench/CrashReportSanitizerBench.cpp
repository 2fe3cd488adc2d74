// Sanitising a crash report of 5 MB on one line (no line breaks to split on), full of what the
// sanitiser looks for: identifying keys, the home folder in both forms, other users' folders
// and the login name. Target: under 100 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "core/telemetry/CrashReportSanitizer.h"

namespace tovik {
namespace {

std::string oneLineReport(std::size_t bytes) {
  const std::string piece =
      R"({"pid": 4711,"parentPid":1,"userID":501,"bootSessionUUID":"6c1f0a2e-3b4d","path":"/home/anna/.local/state/x",)"
      R"("other":"\/home\/bob\/y","user":"Anna","frames":[{"module":"libc.so.6","offset":"0x3c050"},)"
      R"({"module":"tovik","offset":"0x1a2b3c"},{"module":"annabel_lib","offset":"0x42"}]},)";
  std::string report;
  report.reserve(bytes + piece.size());
  while (report.size() < bytes) report += piece;
  return report;
}

void BM_SanitizeFiveMegabyteOneLineReport(benchmark::State& state) {
  const std::string report = oneLineReport(5 * 1024 * 1024);
  for (auto _ : state) {
    std::string sanitised = CrashReportSanitizer::sanitize(report, "/home/anna", "anna", CrashReportSanitizer::defaultMaxBytes);
    benchmark::DoNotOptimize(sanitised.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * report.size()));
}
BENCHMARK(BM_SanitizeFiveMegabyteOneLineReport)->Unit(benchmark::kMillisecond);

// The worst case for a scan that retries: a report of nothing but key openings that never
// complete.
void BM_SanitizeFiveMegabytesOfOpenKeys(benchmark::State& state) {
  std::string report;
  while (report.size() < 5 * 1024 * 1024) report += R"("pid"  "pid" : /home/ /Users/ anna_)";
  for (auto _ : state) {
    std::string sanitised = CrashReportSanitizer::sanitize(report, "/home/anna", "anna", CrashReportSanitizer::defaultMaxBytes);
    benchmark::DoNotOptimize(sanitised.data());
  }
}
BENCHMARK(BM_SanitizeFiveMegabytesOfOpenKeys)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik
BENCHMARK_MAIN();
