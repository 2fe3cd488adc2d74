// The models page's derivations from the model rows and the readiness, without widgets.
#include <gtest/gtest.h>

#include "app/model/Localization.h"
#include "app/onboarding/ModelsStepState.h"
#include "core/text/ByteCountFormat.h"

namespace tovik::onboarding {
namespace {

using app::ASRReadiness;
using app::ModelRow;
using app::ModelStatus;
using Content = ModelsStepState::Content;
using Phase = ModelsArt::Phase;

// Checks the pure functions that turn model rows and readiness into what the models page shows.
// derive() reduces the rows to one state; title and phase are then asked with a readiness, while
// the content, the downloads to start and the self-start flag come from the rows alone. The main
// table puts each case through all five answers, so a changed rule shows its effect on the others.
// The row helper uses one string as both identifier and name and defaults to a recommended row
// without a failure, so a case spells out only what matters to it.
ModelRow row(const std::string& id, std::int64_t size, ModelStatus status, bool recommended = true,
             std::optional<ModelDownloadFailure> failure = std::nullopt) {
  return ModelRow{id, id, size, status, recommended, failure};
}

const std::string kDownloading = "Скачиваем модель", kDownload = "Скачать модель", kReady = "Модель готова",
                  kPreparing = "Готовим модель", kNotLoaded = "Модель не загрузилась";

// In these cases a running download wins over a failure, and a failure over waiting. Readiness
// changes the title and phase once the recommended row is installed.
TEST(ModelsStepState, OneTableOfRowsToTitlePhaseAndContent) {
  struct Case {
    const char* name;
    std::vector<ModelRow> rows;
    ASRReadiness readiness;
    std::string title;
    Phase phase;
    Content content;
    // Recommended rows that are neither installed nor downloading, a failed one included.
    std::vector<std::string> starts;  // what a start asks for
    // Separate from starts: with no recommended row it is true although there is nothing to ask
    // for, and while another row downloads it is false although "c" could be started.
    bool startsByItself;
  };
  const auto failure = ModelDownloadFailure::serverError(404);
  // Worked fractions: 300 installed plus half of 100 is 350 of 400, or 0.875. A third recommended
  // row of 600 not installed makes it 350 of 1000, or 0.35. The 5000 of a row not recommended stay
  // out of both sums, leaving 25 of 100.
  const Case cases[] = {
      {"A installed + B at p: (A + p·B)/(A + B)",
       {row("a", 300, ModelStatus::installed()), row("b", 100, ModelStatus::downloading(0.5))},
       ASRReadiness::downloading(), kDownloading, Phase::downloading((300 + 0.5 * 100) / 400.0), Content::downloading,
       {}, false},
      {"a third recommended row not installed adds to the total only",
       {row("a", 300, ModelStatus::installed()), row("b", 100, ModelStatus::downloading(0.5)),
        row("c", 600, ModelStatus::notInstalled())},
       ASRReadiness::downloading(), kDownloading, Phase::downloading(350 / 1000.0), Content::downloading, {"c"}, false},
      {"a row not recommended counts for nothing",
       {row("a", 100, ModelStatus::downloading(0.25)), row("x", 5000, ModelStatus::installed(), false)},
       ASRReadiness::downloading(), kDownloading, Phase::downloading(0.25), Content::downloading, {}, false},
      {"all sizes 0 while downloading: the total is 1, the fraction 0",
       {row("a", 0, ModelStatus::downloading(0.7)), row("b", 0, ModelStatus::notInstalled())},
       ASRReadiness::downloading(), kDownloading, Phase::downloading(0), Content::downloading, {"b"}, false},
      {"one failed, one downloading: the downloading note, not the failure",
       {row("a", 100, ModelStatus::notInstalled(), true, failure), row("b", 100, ModelStatus::downloading(0.5))},
       ASRReadiness::downloading(), kDownloading, Phase::downloading(0.25), Content::downloading, {"a"}, false},
      {"a failure and nothing downloading: the failure block, no start by itself",
       {row("a", 100, ModelStatus::notInstalled(), true, failure)},
       ASRReadiness::notInstalled(), kDownload, Phase::failed(), Content::downloadFailed, {"a"}, false},
      {"no recommended row: waiting, and a start asks for nothing",
       {row("x", 100, ModelStatus::notInstalled(), false)},
       ASRReadiness::notInstalled(), kDownload, Phase::waiting(), Content::waiting, {}, true},
      {"nothing installed: waiting, starting by itself",
       {row("a", 100, ModelStatus::notInstalled()), row("x", 50, ModelStatus::notInstalled(), false)},
       ASRReadiness::notInstalled(), kDownload, Phase::waiting(), Content::waiting, {"a"}, true},
      {"installed with readiness notInstalled: ready, no content",
       {row("a", 100, ModelStatus::installed())},
       ASRReadiness::notInstalled(), kReady, Phase::ready(), Content::readiness, {}, false},
      {"installed with readiness downloading: ready",
       {row("a", 100, ModelStatus::installed())},
       ASRReadiness::downloading(), kReady, Phase::ready(), Content::readiness, {}, false},
      {"installed and preparing",
       {row("a", 100, ModelStatus::installed())},
       ASRReadiness::preparing(true), kPreparing, Phase::preparing(), Content::readiness, {}, false},
      {"installed and its preparation failed: the title says so",
       {row("a", 100, ModelStatus::installed())},
       ASRReadiness::failed("x"), kNotLoaded, Phase::failed(), Content::readiness, {}, false},
      {"installed and ready",
       {row("a", 100, ModelStatus::installed())},
       ASRReadiness::ready(), kReady, Phase::ready(), Content::readiness, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ModelsStepState state = ModelsStepState::derive(c.rows);
    EXPECT_EQ(state.title(c.readiness), c.title);
    const Phase phase = state.phase(c.readiness);
    EXPECT_EQ(phase.kind, c.phase.kind);
    // The fraction comes from a division of doubles, so it is compared with a tolerance and apart
    // from the kind.
    EXPECT_NEAR(phase.fraction, c.phase.fraction, 1e-12);
    EXPECT_EQ(state.content(), c.content);
    EXPECT_EQ(state.downloadsToStart(), c.starts);
    EXPECT_EQ(state.startsByItself(), c.startsByItself);
  }
}

TEST(ModelsStepState, TheFirstRecommendedFailureAndTheSubtitleFromTheSum) {
  const ModelsStepState state = ModelsStepState::derive(
      {row("x", 9, ModelStatus::notInstalled(), false, ModelDownloadFailure::noNetwork()),
       row("a", 1'500'000'000, ModelStatus::notInstalled(), true, ModelDownloadFailure::serverError(503)),
       row("b", 120'000'000, ModelStatus::notInstalled(), true, ModelDownloadFailure::checksumMismatch())});
  // Row "x" comes first and has a failure too, but is passed over because it is not recommended;
  // "a" then wins over "b".
  EXPECT_EQ(state.failure, ModelDownloadFailure::serverError(503)) << "the first recommended row's, in list order";
  // 1,500,000,000 + 120,000,000; the 9 bytes of "x" are left out.
  EXPECT_EQ(state.totalBytes(), 1'620'000'000);
  // The size text comes from the formatter itself, so this pins the sum and the sentence around
  // it, not how a size is written.
  EXPECT_EQ(state.subtitle(), "Около " + ByteCountFormat::file(1'620'000'000, "ru") +
                                  ", скачивается один раз. Дальше всё работает без интернета.");
  // The total of 1 that keeps the fraction from dividing by zero does not reach the subtitle: an
  // empty list reads as 0 bytes.
  EXPECT_EQ(ModelsStepState::derive({}).subtitle(),
            "Около " + ByteCountFormat::file(0, "ru") + ", скачивается один раз. Дальше всё работает без интернета.")
      << "no recommended row: the zero-bytes subtitle";
}

TEST(ModelsStepState, TheReadinessLabels) {
  using Kind = ReadinessNote::Kind;
  // The flag picks between two texts: true gives the long first-launch one, false the short one.
  EXPECT_EQ(ReadinessNote::of(ASRReadiness::preparing(true)),
            (ReadinessNote{Kind::thinking,
                           "При первом запуске это может занять несколько минут — один раз. Можно нажать «Далее»: Tovik "
                           "сообщит, когда будет готов."}));
  EXPECT_EQ(ReadinessNote::of(ASRReadiness::preparing(false)),
            (ReadinessNote{Kind::thinking, "Несколько секунд. Можно продолжать."}));
  // A failed readiness carries its own sentence, which is passed on unchanged.
  EXPECT_EQ(ReadinessNote::of(ASRReadiness::failed("Файлы модели неполные.")),
            (ReadinessNote{Kind::failed, "Файлы модели неполные."}));
  EXPECT_EQ(ReadinessNote::of(ASRReadiness::ready()), (ReadinessNote{Kind::ready, "Модель готова"}));
  // An installed model with either of these readinesses has readiness as its content kind but no
  // note to put there.
  EXPECT_EQ(ReadinessNote::of(ASRReadiness::notInstalled()).kind, Kind::none);
  EXPECT_EQ(ReadinessNote::of(ASRReadiness::downloading()).kind, Kind::none);
}

}  // namespace
}  // namespace tovik::onboarding
