#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/model/ViewRows.h"
#include "app/onboarding/ModelsArt.h"

namespace tovik::onboarding {

// What the models page shows, derived afresh from the model rows and the recognition readiness
// on every change. Plain values: the page only draws them.
struct ModelsStepState {
  // Below the illustration, in this order of precedence.
  enum class Content {
    readiness,       // the recommended models are installed: the readiness note
    downloadFailed,  // a failure and nothing downloading: the sentence with retry and report
    downloading,     // the "can go on without waiting" note
    waiting,         // the download button
  };

  std::vector<app::ModelRow> recommended;  // the recommended rows, in list order
  bool installed = false;                  // at least one recommended row, all installed
  bool anyDownloading = false;
  std::optional<ModelDownloadFailure> failure;  // the first recommended row's that has one

  static ModelsStepState derive(const std::vector<app::ModelRow>& rows);

  // Once the recommended models are installed, what the readiness says: being prepared,
  // failed to load, or ready.
  std::string title(const app::ASRReadiness& readiness) const;
  // "Около <size>, скачивается один раз. …": the recommended sizes' sum, 1000-based, in the
  // interface language's locale; the same in every state.
  std::string subtitle() const;
  std::int64_t totalBytes() const;
  // The downloaded part over every recommended row: installed rows count whole, downloading
  // ones by their progress, the rest not at all; the total is at least 1.
  double fraction() const;
  ModelsArt::Phase phase(const app::ASRReadiness& readiness) const;
  Content content() const;
  // The rows a download start asks for: recommended and not installed (neither downloading
  // nor installed), in list order.
  std::vector<std::string> downloadsToStart() const;
  // Whether showing the page starts the downloads: nothing installed, downloading or failed,
  // so a failure left from before waits for the user's retry.
  bool startsByItself() const { return !installed && !anyDownloading && !failure; }
};

// The note under the illustration once the recommended models are installed.
struct ReadinessNote {
  enum class Kind { none, thinking, failed, ready };
  Kind kind = Kind::none;
  std::string text;

  static ReadinessNote of(const app::ASRReadiness& readiness);
  bool operator==(const ReadinessNote&) const = default;
};

}  // namespace tovik::onboarding
