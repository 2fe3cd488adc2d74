// One render of the statistics page's content over a year of days: the summary derived, the
// tiles, the activity card and the breakdown card built and painted at scale 2, as every revision
// change does. Target: under 8 ms.
#include <QVBoxLayout>
#include <QWidget>

#include <benchmark/benchmark.h>

#include "app/settings/ActivityCard.h"
#include "app/settings/BreakdownCard.h"
#include "app/settings/InsightsSettingsView.h"
#include "app/settings/StatTiles.h"
#include "app/snapshots/RenderWidget.h"
#include "app/ui/Card.h"
#include "bench/QtBenchMain.h"
#include "core/insights/InsightsSummary.h"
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

void run(benchmark::State& state, bool paint) {
  const DayCalendar calendar("UTC", "ru_RU");
  const Date today = IsoDate::parse("2024-03-06T11:00:00Z").value();
  const std::vector<InsightsDay> days = storedDays(calendar, today, 365);
  const Translate translate = settings::InsightsSettingsView::catalogueTranslate();
  for (auto _ : state) {
    const InsightsSummary summary(days, today, calendar);
    Content content(summary, calendar, translate);
    if (paint) benchmark::DoNotOptimize(snapshots::renderWidget(content.page, {ui::Appearance::light, 2, std::nullopt}));
  }
}

void BM_InsightsPageBuild(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_InsightsPageBuild)->Unit(benchmark::kMillisecond);

void BM_InsightsPageRender(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_InsightsPageRender)->Unit(benchmark::kMillisecond);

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
