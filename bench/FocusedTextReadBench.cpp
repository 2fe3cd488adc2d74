// What one read of the target's field costs the correction watch, which reads every 0.2 s:
// the AT-SPI reader against the Qt text-fields window holding 20000 characters (the aim is
// under 50 ms a read). Needs a desktop: outside one, the program runs itself again under
// tests/e2e/with-desktop.
#include <benchmark/benchmark.h>

#include "bench/DesktopBenchMain.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/atspi/AtspiFocusedTextReader.h"
#include "support/TextFieldsApp.h"
#include "system/correction/FocusedTextWindow.h"

namespace tovik {
namespace {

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

}  // namespace
}  // namespace tovik

int main(int argc, char** argv) { return tovik::bench::runUnderDesktop(argc, argv); }
