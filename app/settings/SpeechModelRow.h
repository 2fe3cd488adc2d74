#pragma once

#include <QWidget>

#include <string>

#include "app/settings/ModelRowLook.h"
#include "core/reporting/ProblemReportOrigin.h"

class QHBoxLayout;
class QVBoxLayout;

namespace tovik::app {
class AppViewModel;
class ViewModelBridge;
}  // namespace tovik::app
namespace tovik::ui {
class Button;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {

class ConfirmationDialog;

// The one row of the speech-recognition card: the first model of the application state, its
// state (ModelRowLook) and the one action that fits it: download, follow and cancel a
// download, retry or report a failure, delete after a question. Every action reaches the
// backend (none: it does nothing) or the problem report (no opener: nothing), always with the
// id of the model shown when the control was made. Redrawn on every change of the models or
// the readiness. `modelHub` is the address the downloads come from (a failure names it).
class SpeechModelRow final : public QWidget {
  Q_OBJECT

 public:
  SpeechModelRow(app::ViewModelBridge& bridge, std::string modelHub, QWidget* parent = nullptr);

  const ModelRowLook& look() const { return look_; }
  ui::TextLabel* titleLabel() const { return title_; }
  // The status area and the control as built now (either may be empty).
  QWidget* statusArea() const { return status_; }
  QWidget* control() const { return control_; }
  // The delete question while it shows.
  ConfirmationDialog* deleteDialog() const { return dialog_; }

  static constexpr int kPaddingX = 16, kPaddingY = 12, kSpacing = 14, kTileSize = 32;

 private:
  void rebuild();
  QWidget* makeStatus(const app::ModelRow& row);
  QWidget* makeInstalledStatus(const app::ModelRow& row);
  QWidget* makeControl(const app::ModelRow& row);
  void askDelete();
  void downloadModel(const std::string& id) const;
  void report(ProblemReportOrigin origin) const;

  app::ViewModelBridge& bridge_;
  app::AppViewModel& model_;
  std::string modelHub_;
  ModelRowLook look_;
  ui::TextLabel* title_;
  QVBoxLayout* column_;
  QHBoxLayout* row_;
  QWidget* status_ = nullptr;
  QWidget* control_ = nullptr;
  ConfirmationDialog* dialog_ = nullptr;
};

}  // namespace tovik::settings
