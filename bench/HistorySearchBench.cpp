// What one keystroke in the history page's search costs: a pass over the full history (200
// rows of 1,000 characters) with the rows' comparable texts already kept. Target: under 3 ms.
#include <benchmark/benchmark.h>

#include "app/settings/HistorySearch.h"

namespace tovik {
namespace {

std::vector<app::HistoryRow> fullHistory() {
  std::vector<app::HistoryRow> rows;
  const std::string sentence = "Съешь же ещё этих мягких французских булок, да выпей чаю. Quick brown fox. ";
  for (int index = 0; index < 200; ++index) {
    app::HistoryRow row;
    row.id = Uuid::random();
    while (row.text.size() < 1000) row.text += sentence;
    row.text += std::to_string(index);
    rows.push_back(row);
  }
  return rows;
}

void BM_HistoryFilterPass(benchmark::State& state) {
  settings::HistorySearch search;
  search.setHistory(fullHistory());
  const QString query = QStringLiteral("  БУЛОК, ДА выпей чай 199");
  for (auto _ : state) benchmark::DoNotOptimize(search.matches(query));
}
BENCHMARK(BM_HistoryFilterPass)->Unit(benchmark::kMicrosecond);

// The cost when the history has just changed and every kept text is made again.
void BM_HistoryFilterAfterChange(benchmark::State& state) {
  const std::vector<app::HistoryRow> rows = fullHistory();
  const QString query = QStringLiteral("булок");
  for (auto _ : state) {
    settings::HistorySearch search;
    search.setHistory(rows);
    benchmark::DoNotOptimize(search.matches(query));
  }
}
BENCHMARK(BM_HistoryFilterAfterChange)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tovik

BENCHMARK_MAIN();
