// The problem report's collection runs on the main thread when the report opens and again at
// every hand-over: three crash reports of 256 KiB (each read, checked and sanitised) and 300
// log lines, on the machine's real facts. Target: under 50 ms. Writing the archive with the
// same report is timed beside it.
#include <benchmark/benchmark.h>

#include <string>

#include "app/reporting/ProblemReportSession.h"
#include "platform/archive/LibzipPacker.h"
#include "platform/sysinfo/LinuxSystemInfo.h"
#include "tests/app/reporting/ReportFixture.h"

namespace tovik::app::testing {
namespace {

std::string crashReportOf(std::size_t bytes) {
  const std::string piece =
      R"({"pid": 4711,"parentPid":1,"userID":501,"bootSessionUUID":"6c1f0a2e-3b4d","path":"/home/anna/.local/state/x",)"
      R"("other":"\/home\/bob\/y","user":"Anna","frames":[{"module":"libc.so.6","offset":"0x3c050"},)"
      R"({"module":"tovik","offset":"0x1a2b3c"},{"module":"annabel_lib","offset":"0x42"}]},)"
      "\n";
  std::string report;
  while (report.size() + piece.size() <= bytes) report += piece;
  report.append(bytes - report.size(), ' ');
  return report;
}

// Three reports of 256 KiB and 300 lines of the length the program writes, some with paths.
class BenchReport {
 public:
  BenchReport() {
    fixture.sources.system = &system;
    for (int i = 0; i < 3; ++i) fixture.crashReport("Tovik-" + std::to_string(i) + ".ips", crashReportOf(256 * 1024), 3600.0 * (i + 1));
    for (int i = 0; i < 300; ++i) {
      fixture.logLine("Dictation #" + std::to_string(i) + ": inserted in 0.412 s (model /home/anna/.local/share/Tovik/Models, "
                      "cleaning rules, 14 words)");
    }
  }
  LinuxSystemInfo system;
  ReportFixture fixture;
};

void BM_Collect(benchmark::State& state) {
  BenchReport bench;
  for (auto _ : state) {
    DiagnosticsReport report = bench.fixture.collect();
    benchmark::DoNotOptimize(report.crashReports.data());
    if (report.crashReports.size() != 3 || report.logLines.size() != 300) state.SkipWithError("incomplete report");
  }
}
BENCHMARK(BM_Collect)->Unit(benchmark::kMillisecond);

// A hand-over that writes the archive: collection, the report folder, packing, clean-up.
void BM_CollectAndWriteTheArchive(benchmark::State& state) {
  BenchReport bench;
  RecordingHandOver handOver;
  LibzipPacker packer;
  ProblemReportSession session(bench.fixture.model, ProblemReportOrigin::menu,
                               {.handOver = handOver,
                                .packer = packer,
                                .clock = bench.fixture.harness.clock,
                                .reportsFolder = bench.fixture.harness.temp / "Tovik Reports",
                                .sources = [&] { return bench.fixture.sources; },
                                .log = [](TovikLog::Level, const std::string&) {}});
  for (auto _ : state) {
    if (!session.makeZip()) state.SkipWithError("no archive");
  }
}
BENCHMARK(BM_CollectAndWriteTheArchive)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tovik::app::testing
BENCHMARK_MAIN();
