// Costs the dictation core pays on every dictation: a log line, rewriting the history file
// (200 records, flushed to disk), reading it back at launch, counting words, an error code.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/contracts/DictationRecord.h"
#include "core/support/JSONFile.h"
#include "core/support/TovikLog.h"
#include "core/error/ErrorCode.h"
#include "core/telemetry/TelemetryMath.h"

namespace {

namespace fs = std::filesystem;

// A fresh temporary directory, deleted with its contents at scope exit. Declare it before anything
// that keeps files open in it, so that it is destroyed last.
struct Scratch {
  fs::path path;
  Scratch() {
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable string.
    std::string pattern = (fs::temp_directory_path() / "tovik-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~Scratch() { fs::remove_all(path); }
};

std::vector<tovik::DictationRecord> history(int count) {
  std::vector<tovik::DictationRecord> records;
  for (int i = 0; i < count; ++i) {
    // Record i is stamped i minutes after the first and carries its number in both texts; record 3
    // is 180000 ms later and ends in 3.
    records.push_back({tovik::Uuid::random(), tovik::Date(std::chrono::milliseconds(1772355907042 + i * 60000)),
                       "ну вот это значит сегодня мы обсуждаем план на неделю и сроки по задаче номер " +
                           std::to_string(i),
                       "Сегодня мы обсуждаем план на неделю и сроки по задаче номер " + std::to_string(i) + ".",
                       "org.gnome.TextEditor", 6.4, 0.9, 0.02, 0.08, "rules", true, "ru"});
  }
  return records;
}

void BM_LogLine(benchmark::State& state) {
  Scratch scratch;
  // Built outside the loop, so only the info() calls are timed.
  tovik::TovikLog log(scratch.path, tovik::TovikLog::defaultMaxBytes, {});
  for (auto _ : state) log.info("Dictation #12 end: inserted · audio 6.4s · asr 0.91s · clean 0.02s · insert 0.08s");
}
BENCHMARK(BM_LogLine);

void BM_HistoryWrite(benchmark::State& state) {
  Scratch scratch;
  std::vector<tovik::DictationRecord> records = history(static_cast<int>(state.range(0)));
  for (auto _ : state) tovik::JSONFile::write(records, scratch.path / "history.json");
  // Every iteration writes the same records, so the final file's size times the iterations gives
  // the bytes for the throughput figure.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(fs::file_size(scratch.path / "history.json")));
}
BENCHMARK(BM_HistoryWrite)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_HistoryRead(benchmark::State& state) {
  Scratch scratch;
  // Written once before the loop, which leaves only reading and decoding in the timing. A file
  // just written is normally served from memory, not from the disk.
  tovik::JSONFile::write(history(static_cast<int>(state.range(0))), scratch.path / "history.json");
  for (auto _ : state) {
    auto records = tovik::JSONFile::read<std::vector<tovik::DictationRecord>>(scratch.path / "history.json");
    benchmark::DoNotOptimize(records);
  }
}
BENCHMARK(BM_HistoryRead)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_WordCount(benchmark::State& state) {
  std::string text;
  // Even turns add a Latin word and a free-standing dash, odd ones a Cyrillic word with a comma,
  // so the counter meets both scripts and tokens without letters.
  for (int i = 0; i < 100; ++i) text += i % 2 ? "слово, " : "word — ";
  for (auto _ : state) benchmark::DoNotOptimize(tovik::TelemetryMath::wordCount(text));
}
BENCHMARK(BM_WordCount);

void BM_ErrorCode(benchmark::State& state) {
  // Made once up front, so the loop times finding the code behind a type-erased pointer, not
  // building the error.
  std::exception_ptr error = std::make_exception_ptr(tovik::Error("InsertError", "emptyText", "x"));
  for (auto _ : state) benchmark::DoNotOptimize(tovik::ErrorCode::code(error));
}
BENCHMARK(BM_ErrorCode);

}  // namespace
BENCHMARK_MAIN();
