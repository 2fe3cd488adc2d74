/*
 * Reduces the model rows to a small value and answers from it everything the models page shows.
 * `derive` copies the recommended rows and settles three facts: all installed, one downloading,
 * first failure. The other methods only read these, so they must agree on precedence: installed
 * comes first, then downloading, then failure, then waiting. Readiness is passed in by the caller
 * and counts only once the models are installed.
 */
#include "app/onboarding/ModelsStepState.h"

#include <algorithm>

#include "app/model/Localization.h"
#include "app/onboarding/OnboardingSteps.h"
#include "core/text/ByteCountFormat.h"

namespace tovik::onboarding {

using app::ModelRow;
using app::ModelStatus;
using app::tr;

ModelsStepState ModelsStepState::derive(const std::vector<ModelRow>& rows) {
  ModelsStepState state;
  for (const ModelRow& row : rows) {
    // Rows are copied, so the state stays valid when the list it came from changes.
    if (row.recommended) state.recommended.push_back(row);
  }
  state.installed = recommendedModelsInstalled(rows);
  state.anyDownloading = std::ranges::any_of(
      state.recommended, [](const ModelRow& row) { return row.status.kind == ModelStatus::Kind::downloading; });
  for (const ModelRow& row : state.recommended) {
    // The first failure in list order wins; later ones are not shown.
    if (row.downloadFailure) {
      state.failure = row.downloadFailure;
      break;
    }
  }
  return state;
}

// A failed download has no title of its own: with nothing downloading it reads as the plain
// invitation to download.
std::string ModelsStepState::title(const app::ASRReadiness& readiness) const {
  if (installed) {
    switch (readiness.kind) {
      case app::ASRReadiness::Kind::preparing: return tr("Готовим модель");
      case app::ASRReadiness::Kind::failed: return tr("Модель не загрузилась");
      // The rows outrank the readiness here: with all recommended rows installed, these two kinds
      // also get the "ready" title, while `ReadinessNote::of` gives them no note.
      case app::ASRReadiness::Kind::notInstalled:
      case app::ASRReadiness::Kind::downloading:
      case app::ASRReadiness::Kind::ready: break;
    }
    return tr("Модель готова");
  }
  if (anyDownloading) return tr("Скачиваем модель");
  return tr("Скачать модель");
}

std::int64_t ModelsStepState::totalBytes() const {
  std::int64_t total = 0;
  // A negative size counts as 0, so it cannot pull the sum down.
  for (const ModelRow& row : recommended) total += std::max<std::int64_t>(row.sizeBytes, 0);
  return total;
}

std::string ModelsStepState::subtitle() const {
  return tr("Около %@, скачивается один раз. Дальше всё работает без интернета.",
            ByteCountFormat::file(totalBytes(), app::Localization::localeTag()));
}

// Weighs progress by size. With 600 bytes installed and 400 downloading at 0.5, the result is (600
// + 200) / 1000 = 0.8.
double ModelsStepState::fraction() const {
  double done = 0;
  for (const ModelRow& row : recommended) {
    const double size = static_cast<double>(std::max<std::int64_t>(row.sizeBytes, 0));
    if (row.status.kind == ModelStatus::Kind::downloading) done += size * row.status.progress;
    if (row.status.kind == ModelStatus::Kind::installed) done += size;
  }
  // The floor of 1 avoids dividing by zero: with no rows, or sizes all 0, the fraction is 0.
  return done / std::max(static_cast<double>(totalBytes()), 1.0);
}

ModelsArt::Phase ModelsStepState::phase(const app::ASRReadiness& readiness) const {
  using Kind = app::ASRReadiness::Kind;
  if (installed) {
    if (readiness.kind == Kind::preparing) return ModelsArt::Phase::preparing();
    if (readiness.kind == Kind::failed) return ModelsArt::Phase::failed();
    return ModelsArt::Phase::ready();
  }
  // A running download hides another row's failure, so the ring keeps moving. `content` decides
  // the same way, and the two have to change together.
  if (anyDownloading) return ModelsArt::Phase::downloading(fraction());
  if (failure) return ModelsArt::Phase::failed();
  return ModelsArt::Phase::waiting();
}

ModelsStepState::Content ModelsStepState::content() const {
  if (installed) return Content::readiness;
  if (failure && !anyDownloading) return Content::downloadFailed;
  if (anyDownloading) return Content::downloading;
  return Content::waiting;
}

std::vector<std::string> ModelsStepState::downloadsToStart() const {
  std::vector<std::string> ids;
  for (const ModelRow& row : recommended) {
    // Rows already downloading are left out, so a retry with one row under way asks only for the
    // others.
    if (row.status.kind == ModelStatus::Kind::notInstalled) ids.push_back(row.id);
  }
  return ids;
}

ReadinessNote ReadinessNote::of(const app::ASRReadiness& readiness) {
  using Kind = app::ASRReadiness::Kind;
  switch (readiness.kind) {
    case Kind::preparing:
      return {ReadinessNote::Kind::thinking,
              readiness.firstTime ? tr("При первом запуске это может занять несколько минут — один раз. Можно нажать "
                                       "«Далее»: Tovik сообщит, когда будет готов.")
                                  : tr("Несколько секунд. Можно продолжать.")};
    // The text is the readiness's own message, passed on as it is.
    case Kind::failed: return {ReadinessNote::Kind::failed, readiness.message};
    case Kind::ready: return {ReadinessNote::Kind::ready, tr("Модель готова")};
    case Kind::notInstalled:
    case Kind::downloading: break;
  }
  return {};
}

}  // namespace tovik::onboarding
