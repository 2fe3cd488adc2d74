#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/model/ViewRows.h"

namespace tovik::settings {

// What the speech model row shows for the first model of the list and the readiness: a pure
// choice, so that every combination is testable without widgets.
struct ModelRowLook {
  enum class Status {
    none,             // no model
    downloading,      // the download text
    notInstalled,     // "Не скачана · <size>"
    downloadFailed,   // the same line, the failure's sentence, retry and report
    ready,            // installed: "Готова · <size>"
    preparing,        // installed, being loaded
    preparationFailed // installed, the readiness's message, retry and report
  };
  enum class Control { none, progressAndCancel, deleteButton, downloadButton };

  Status status = Status::none;
  Control control = Control::none;

  bool operator==(const ModelRowLook&) const = default;

  // The model the row shows: the first of the list.
  static std::optional<app::ModelRow> shownModel(const std::vector<app::ModelRow>& models);
  static ModelRowLook of(const std::optional<app::ModelRow>& shown, const app::ASRReadiness& readiness);

  // A download's progress as the row uses it: within 0…1, not-a-number as 0.
  static double clampedProgress(double progress);
  // "Скачивается: <done> из <total> · <percent>%": done = progress × size and percent =
  // progress × 100, both cut towards zero (0.999 reads 99; only 1 reads 100).
  static std::string downloadText(double progress, std::int64_t sizeBytes, const std::string& localeTag);
  static std::string notInstalledText(std::int64_t sizeBytes, const std::string& localeTag);
  static std::string readyText(std::int64_t sizeBytes, const std::string& localeTag);
  static std::string preparingText(bool firstTime);
  // The delete confirmation's message; an empty size without a model.
  static std::string deleteMessage(const std::optional<app::ModelRow>& shown, const std::string& localeTag);
};

}  // namespace tovik::settings
