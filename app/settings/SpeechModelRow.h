#pragma once

#include <QWidget>

#include <string>

#include "app/settings/ModelRowLook.h"
#include "app/settings/ModelRowParts.h"
#include "core/reporting/ProblemReportOrigin.h"

class QVBoxLayout;

namespace tovik::app {
class AppViewModel;
class ViewModelBridge;
}  // namespace tovik::app
namespace tovik::ui {
class CrossFadeSlot;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {

class ConfirmationDialog;

// The one row of the speech-recognition card: the first model of the application state, its
// state (ModelRowLook) and the one action that fits it: download, follow and cancel a
// download, retry or report a failure, delete after a question. Every action reaches the
// backend (none: it does nothing) or the problem report (no opener: nothing), always with the
// id of the model shown at the last change.
//
// Each change of the models or the readiness updates the row in place: the status area and the
// control stay the same widgets while their kind does (a download reporting ten times a second
// keeps its ring and its cancel button, so a press lasts across reports), and a new kind
// cross-fades in their slots with Theme::quickSpring while the row's height follows. `modelHub`
// is the address the downloads come from (a failure names it).
class SpeechModelRow final : public QWidget {
  Q_OBJECT

 public:
  SpeechModelRow(app::ViewModelBridge& bridge, std::string modelHub, QWidget* parent = nullptr);

  const ModelRowLook& look() const { return look_; }
  ui::TextLabel* titleLabel() const { return title_; }
  // The status area and the control as shown now (either may be empty).
  ModelStatusView* statusArea() const;
  ModelControlView* control() const;
  ui::CrossFadeSlot* statusSlot() const { return status_; }
  ui::CrossFadeSlot* controlSlot() const { return control_; }
  // The delete question while it shows.
  ConfirmationDialog* deleteDialog() const { return dialog_; }

  static constexpr int kPaddingX = 16, kPaddingY = 12, kSpacing = 14, kTileSize = 32;

 private:
  void refresh();
  void askDelete();
  void report(ProblemReportOrigin origin) const;

  app::ViewModelBridge& bridge_;
  app::AppViewModel& model_;
  std::string modelHub_;
  ModelRowActions actions_;
  ModelRowLook look_;
  bool built_ = false;
  std::string shownId_;  // the id every action uses
  ui::TextLabel* title_;
  ui::CrossFadeSlot* status_;
  ui::CrossFadeSlot* control_;
  ConfirmationDialog* dialog_ = nullptr;
};

}  // namespace tovik::settings
