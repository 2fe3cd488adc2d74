// The statistics page over a year of days: one revision change (the summary derived, the page's
// body built again) and the whole page painted at scale 2. Target: under 8 ms. Beside it, the
// content built without painting, and the heat map painted alone.
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>

#include "app/model/AppViewModel.h"
#include "app/model/TelemetryService.h"
#include "app/settings/ActivityCard.h"
#include "app/settings/BreakdownCard.h"
#include "app/settings/InsightsSettingsView.h"
#include "app/settings/StatTiles.h"
#include "app/snapshots/RenderWidget.h"
#include "app/ui/Card.h"
#include "app/ui/MotionDriver.h"
#include "app/viewbase/ViewModelBridge.h"
#include "bench/QtBenchMain.h"
#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/insights/InsightsService.h"
#include "core/insights/InsightsSummary.h"
#include "core/settings/MemoryDefaults.h"
#include "core/time/DayKey.h"

namespace {

using namespace tovik;

std::vector<InsightsDay> storedDays(const DayCalendar& calendar, Date today, int count) {
  std::vector<InsightsDay> days;
  for (int back = count - 1; back >= 0; --back) {
    InsightsDay day(DayKey::string(calendar.addingDays(today, -back).value(), calendar));
    day.dictations = 1 + back % 7;
    day.words = 12 * day.dictations;
    day.speechSeconds = 4.0 * static_cast<double>(day.dictations);
    day.hold = day.dictations / 2;
    day.handsFree = day.dictations - day.hold;
    day.languages = {{"ru", day.dictations}};
    day.hours[static_cast<std::size_t>(back % 24)] = day.dictations;
    days.push_back(day);
  }
  return days;
}

// The content of the page as one revision change builds it: the summary derived, the tiles and
// both cards made and laid out at 540 wide.
struct Content {
  QWidget page;
  explicit Content(const InsightsSummary& summary, const DayCalendar& calendar, const Translate& translate) {
    auto* layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new settings::StatTiles(summary, "ru", translate));
    auto* activity = new ui::Card(0);
    activity->setContent(new settings::ActivityCard(summary, calendar, "ru", translate));
    layout->addWidget(activity);
    auto* breakdown = new ui::Card(0);
    breakdown->setContent(new settings::BreakdownCard(summary, "ru", translate));
    layout->addWidget(breakdown);
    page.setFixedSize(540, page.heightForWidth(540));
    layout->activate();
  }
};

void BM_InsightsPageBuild(benchmark::State& state) {
  const DayCalendar calendar("UTC", "ru_RU");
  const Date today = IsoDate::parse("2024-03-06T11:00:00Z").value();
  const std::vector<InsightsDay> days = storedDays(calendar, today, 365);
  const Translate translate = settings::InsightsSettingsView::catalogueTranslate();
  for (auto _ : state) {
    const InsightsSummary summary(days, today, calendar);
    Content content(summary, calendar, translate);
    benchmark::DoNotOptimize(content.page.height());
  }
}
BENCHMARK(BM_InsightsPageBuild)->Unit(benchmark::kMillisecond);

// The page as the settings window shows it, over a store of 365 days: every iteration is one
// revision change (derive, rebuild) and one paint of the whole page.
void BM_InsightsPageRevision(benchmark::State& state) {
  ManualExecutor executor;
  VirtualClock clock(executor, IsoDate::parse("2024-03-06T11:00:00Z").value());
  ui::MotionDriver driver(clock, executor);
  ui::MotionDriver::Installation installation(driver);
  MemoryDefaults defaults;
  QTemporaryDir folder;
  const std::filesystem::path root = folder.path().toStdString();
  app::AppLog quiet = [](TovikLog::Level, const std::string&) {};
  app::TelemetryService telemetry(root, false,
                                  app::TelemetryService::Environment{executor, clock, TelemetryPoster(nullptr),
                                                                     DayCalendar::current(), BuildInfo::informationKeys(),
                                                                     [](const std::string&) {}});
  auto model = app::AppViewModel::make(
      app::AppViewModel::Environment{.executor = executor, .clock = clock, .defaults = defaults, .telemetry = telemetry,
                                     .log = quiet},
      nullptr);
  app::ViewModelBridge bridge(model);
  const DayCalendar calendar("UTC", "ru_RU");
  InsightsService service(std::make_unique<InsightsStore>(root / "insights", calendar, clock, root));
  service.store().replaceAll(storedDays(calendar, clock.wallNow(), 365));
  settings::InsightsSettingsView page(bridge, service, settings::SettingsEnvironment{executor, clock});
  page.setFixedSize(540, page.heightForWidth(540));
  for (auto _ : state) {
    service.bumpRevision();
    benchmark::DoNotOptimize(snapshots::renderWidget(page, {ui::Appearance::light, 2, std::nullopt}));
  }
  state.counters["derivations"] = page.derivations();
}
BENCHMARK(BM_InsightsPageRevision)->Unit(benchmark::kMillisecond);

// The heat map alone, painted again at the card's width (a window resize repaints it).
void BM_InsightsHeatMapPaint(benchmark::State& state) {
  const DayCalendar calendar("UTC", "ru_RU");
  const Date today = IsoDate::parse("2024-03-06T11:00:00Z").value();
  const InsightsSummary summary(storedDays(calendar, today, 365), today, calendar);
  settings::HeatMapView map(summary, calendar, "ru", settings::InsightsSettingsView::catalogueTranslate());
  map.setFixedSize(476, map.heightForWidth(476));
  for (auto _ : state) benchmark::DoNotOptimize(snapshots::renderWidget(map, {ui::Appearance::light, 2, std::nullopt}));
}
BENCHMARK(BM_InsightsHeatMapPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return tovik::bench::runWithQt(argc, argv); }
