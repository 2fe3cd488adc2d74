#pragma once

#include <QPointer>
#include <QWidget>

#include <string>

#include <functional>
#include <memory>
#include <optional>

#include "app/onboarding/ModelsStepState.h"
#include "app/ui/OnboardingStyle.h"
#include "core/reporting/ProblemReportOrigin.h"

namespace tovik::app {
class ViewModelBridge;
}
namespace tovik::ui {
class CrossFadeSlot;
class Fade;
}  // namespace tovik::ui
namespace tovik::settings {
class ConfirmationDialog;
}

namespace tovik::onboarding {

class StepLayout;

// The first-run page that gets the recommended speech model onto the computer: the ring
// illustration following the download and the preparation, the size to download, and below
// the ring what the state asks for (ModelsStepState). Everything is derived again on every
// change of the model rows or the readiness; a new title and content of a new kind cross-fade
// in over 0.25 s (ease-in-out). It reaches the engine only through the state's
// backend (downloads, preparing again) and its problem-report action; a missing one makes
// its button do nothing.
//
// Shown with nothing installed, downloading or failed, it starts the downloads by itself;
// never in a shot.
class ModelsStep final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kArtHeight = 292, kArtSize = 148, kBlockSpacing = 14, kChange = 0.25;

  // `modelHub`: the address the model manager downloads from (the unreachable sentence names it).
  ModelsStep(app::ViewModelBridge& bridge, std::string modelHub, QWidget* parent = nullptr);
  ~ModelsStep() override;

  const ModelsStepState& state() const { return state_; }
  StepLayout* stepLayout() const { return layout_; }
  ModelsArt* art() const { return art_; }
  // The content below the ring as it stands (rebuilt when the state changes what it shows).
  QWidget* content() const;
  ui::CrossFadeSlot* contentSlot() const { return slot_; }

  // Asks the backend for every recommended row that is not installed (none without a backend).
  void startRecommendedDownloads();
  // While a load failed: «Удалить модель…», which asks before the backend deletes the installed
  // recommended model (null otherwise); the question while it is open.
  ui::SiteButton* deleteButton() const { return deleteButton_; }
  settings::ConfirmationDialog* deleteDialog() const { return deleteDialog_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  QWidget* makeContent();
  QWidget* makeReadinessContent();
  QWidget* makeFailureBlock(const QString& text, const QString& retryTitle, std::function<void()> retry,
                            ProblemReportOrigin origin);
  void report(ProblemReportOrigin origin);
  void retryPreparation() const;
  void askDelete();

  app::ViewModelBridge& bridge_;
  std::string modelHub_;
  ModelsStepState state_;
  StepLayout* layout_;
  ModelsArt* art_;
  ui::CrossFadeSlot* slot_;
  std::unique_ptr<ui::Fade> titleFade_;
  // What the current content was built for: a change rebuilds it.
  struct Shown {
    ModelsStepState::Content content;
    ReadinessNote note;
    std::string failure;
    bool operator==(const Shown&) const = default;
  };
  std::optional<Shown> shown_;
  QPointer<ui::SiteButton> deleteButton_;
  settings::ConfirmationDialog* deleteDialog_ = nullptr;
};

}  // namespace tovik::onboarding
