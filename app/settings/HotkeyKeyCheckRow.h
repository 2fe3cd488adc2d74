#pragma once

#include <QWidget>

#include <limits>
#include <memory>

#include "app/model/HotkeyCheck.h"
#include "app/ui/Theme.h"

namespace tovik {
class Clock;
class Executor;
class RepeatingTimer;
}
namespace tovik::app {
class AppViewModel;
}
namespace tovik::ui {
class TextLabel;
}

namespace tovik::settings {

struct SettingsEnvironment;

// What the key check shows for its readings: a reading other than notPressed shows at once and
// holds for 1.5 s after the last poll that reported one, so that a short tap stays readable;
// notPressed replaces it only once that hold has passed. Times are Clock::uptime() seconds.
class KeyCheckLatch {
 public:
  static constexpr double kHoldSeconds = 1.5;

  const app::HotkeyKeyCheck& shown() const { return shown_; }
  // Takes one reading at `now`; true when the shown verdict changed.
  bool update(const app::HotkeyKeyCheck& reading, double now);

 private:
  app::HotkeyKeyCheck shown_{};
  double keepUntil_ = -std::numeric_limits<double>::infinity();
};

// The live check of the dictation key: a 7-pt dot (tovikSuccess for accepted, tovikDanger for a
// fault, tovikTextSecondary at 0.5 before any press) and the verdict's sentence, 8 apart,
// padded 16 × 10. While shown it reads AppViewModel::hotkeyKeyCheck at once and every 0.12 s
// on the clock (no closure, or no verdict, reads as notPressed); hidden, it stops.
class HotkeyKeyCheckRow final : public QWidget {
  Q_OBJECT

 public:
  HotkeyKeyCheckRow(app::AppViewModel& model, const SettingsEnvironment& environment, QWidget* parent = nullptr);
  ~HotkeyKeyCheckRow() override;

  const app::HotkeyKeyCheck& shown() const { return latch_.shown(); }
  ui::TextLabel* label() const { return label_; }
  bool isPolling() const { return timer_ != nullptr; }
  // The dot's colour and opacity for a verdict.
  static ui::Color dotColor(const app::HotkeyKeyCheck& check);
  static double dotOpacity(const app::HotkeyKeyCheck& check);

  static constexpr double kPollSeconds = 0.12, kDotSize = 7, kDotSpacing = 8;
  static constexpr int kInsetX = 16;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void poll();
  void showVerdict();

  app::AppViewModel& model_;
  Executor& executor_;
  Clock& clock_;
  KeyCheckLatch latch_;
  ui::TextLabel* label_;
  std::unique_ptr<RepeatingTimer> timer_;
};

}  // namespace tovik::settings
