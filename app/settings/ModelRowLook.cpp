/*
 * Turns the model list and the readiness into one status and one control, and writes the texts
 * that go with them. shownModel() picks the row, of() makes the choice, and the text functions
 * format sizes for the given locale. No state is kept, so equal inputs choose an equal look.
 */
#include "app/settings/ModelRowLook.h"

#include <algorithm>
#include <cmath>

#include "app/model/Localization.h"
#include "app/viewbase/ModelDeletion.h"
#include "core/text/ByteCountFormat.h"

namespace tovik::settings {

using app::ASRReadiness;
using app::ModelStatus;

std::optional<app::ModelRow> ModelRowLook::shownModel(const std::vector<app::ModelRow>& models) {
  if (models.empty()) return std::nullopt;
  return models.front();
}

// The model's own status decides first; the readiness counts only once the model is installed.
ModelRowLook ModelRowLook::of(const std::optional<app::ModelRow>& shown, const ASRReadiness& readiness) {
  if (!shown) return {};
  switch (shown->status.kind) {
    case ModelStatus::Kind::downloading:
      // A failure still stored from an earlier attempt is not shown while a new one runs.
      return {Status::downloading, Control::progressAndCancel};
    case ModelStatus::Kind::installed:
      switch (readiness.kind) {
        case ASRReadiness::Kind::failed: return {Status::preparationFailed, Control::deleteButton};
        case ASRReadiness::Kind::preparing: return {Status::preparing, Control::deleteButton};
        case ASRReadiness::Kind::notInstalled:
        case ASRReadiness::Kind::downloading:
        case ASRReadiness::Kind::ready: return {Status::ready, Control::deleteButton};
      }
      // Reached only if the readiness holds a value outside its enumerators; it is then treated as
      // ready.
      return {Status::ready, Control::deleteButton};
    case ModelStatus::Kind::notInstalled:
      // No control here: the status area carries the retry button for this case.
      if (shown->downloadFailure) return {Status::downloadFailed, Control::none};
      return {Status::notInstalled, Control::downloadButton};
  }
  return {};
}

double ModelRowLook::clampedProgress(double progress) {
  // Tested first because std::clamp would hand not-a-number straight back, as every comparison
  // with it is false.
  if (std::isnan(progress)) return 0;
  return std::clamp(progress, 0.0, 1.0);
}

std::string ModelRowLook::downloadText(double progress, std::int64_t sizeBytes, const std::string& localeTag) {
  const double p = clampedProgress(progress);
  // Half of 1001 bytes is 500.5 and counts as 500, so the text does not run ahead of the download.
  const auto done = static_cast<std::int64_t>(std::trunc(p * static_cast<double>(sizeBytes)));
  const auto percent = static_cast<std::int64_t>(std::trunc(p * 100));
  return app::tr("Скачивается: %@ из %@ · %lld%", ByteCountFormat::file(done, localeTag),
                 ByteCountFormat::file(sizeBytes, localeTag), percent);
}

std::string ModelRowLook::notInstalledText(std::int64_t sizeBytes, const std::string& localeTag) {
  return app::tr("Не скачана · %@", ByteCountFormat::file(sizeBytes, localeTag));
}

std::string ModelRowLook::readyText(std::int64_t sizeBytes, const std::string& localeTag) {
  return app::tr("Готова · %@", ByteCountFormat::file(sizeBytes, localeTag));
}

std::string ModelRowLook::preparingText(bool firstTime) {
  return firstTime ? app::tr("Готовлю к первому запуску…") : app::tr("Загружаю в память…");
}

std::string ModelRowLook::deleteMessage(const std::optional<app::ModelRow>& shown, const std::string& localeTag) {
  return deleteModelMessage(shown, localeTag);
}

}  // namespace tovik::settings
