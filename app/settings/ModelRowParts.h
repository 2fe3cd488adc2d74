#pragma once

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

#include "app/model/ViewRows.h"
#include "app/settings/ModelRowLook.h"
#include "app/ui/Motion.h"

namespace tovik::hud {
class ThinkingDots;
}
namespace tovik::ui {
class Button;
class CountingText;
class ProgressRing;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {

class ErrorMessageLine;
class ProblemActions;

// What the speech model row's buttons do; each reads the row's state when it runs.
struct ModelRowActions {
  std::function<void()> download;
  std::function<void()> cancelDownload;
  std::function<void()> askDelete;
  std::function<void()> retryPreparation;
  std::function<void()> reportDownload;
  std::function<void()> reportPreparation;
};

// The speech model row's status area for one kind of status (ModelRowLook::Status, not none),
// under the title with 2 of room above. It is made when the kind begins and updated in place
// while the kind lasts: a download's text counts (ui::CountingText), the other texts change.
class ModelStatusView final : public QWidget {
  Q_OBJECT

 public:
  ModelStatusView(ModelRowLook::Status kind, const ModelRowActions& actions, QWidget* parent = nullptr);

  ModelRowLook::Status kind() const { return kind_; }
  // Shows `row` (and, installed, the readiness); `animation` runs a count of the download text.
  void update(const app::ModelRow& row, const app::ASRReadiness& readiness, const std::string& modelHub,
              const std::optional<ui::Animation>& animation);

  ui::CountingText* downloadText() const { return counting_; }
  ProblemActions* problemActions() const { return actions_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ModelRowLook::Status kind_;
  hud::ThinkingDots* dots_ = nullptr;
  QColor dotsTint_;
  // Its children, as the kind has them.
  ui::CountingText* counting_ = nullptr;
  ui::TextLabel* text_ = nullptr;
  ErrorMessageLine* error_ = nullptr;
  ProblemActions* actions_ = nullptr;
};

// The control at the row's right end for one kind of control (not none), made when the kind
// begins and kept while it lasts: the ring and its cancel button follow the progress in place.
class ModelControlView final : public QWidget {
  Q_OBJECT

 public:
  ModelControlView(ModelRowLook::Control kind, const app::ModelRow& row, const ModelRowActions& actions,
                   QWidget* parent = nullptr);

  ModelRowLook::Control kind() const { return kind_; }
  void update(const app::ModelRow& row);

  ui::ProgressRing* ring() const { return ring_; }
  ui::Button* button() const { return button_; }

 private:
  ModelRowLook::Control kind_;
  ui::ProgressRing* ring_ = nullptr;
  ui::Button* button_ = nullptr;
};

}  // namespace tovik::settings
