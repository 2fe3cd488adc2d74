#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/model/SettingValues.h"
#include "app/onboarding/HUDPillMirror.h"
#include "app/onboarding/KeyCapArt.h"
#include "core/contracts/Contracts.h"

namespace tovik::app {
class ViewModelBridge;
}
namespace tovik::ui {
class AnimatedValue;
}

namespace tovik::onboarding {

class LoopClock;

// The practice page's scene: the user's own dictation key, down while a dictation records, and
// the pill imitation following the real dictation state: live bars while recording, the
// shimmer while the text is recognised and inserted, a notice's message, "Отменено" after a
// cancel, the idle strip otherwise. The key moves over 0.18 s (ease-in-out); a change of what
// the pill shows fades over 0.18 s (ease-out). The scene (294 × 102.72) is centred in the
// widget and moved down by 8; the shimmer runs on a 4.8-s loop. Hidden from accessibility.
class PracticeArt final : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kPeriod = 4.8, kStaticShimmer = 0.3, kChange = 0.18;

  // Reads the dictation state, the level history and the key setting; repaints on their changes.
  explicit PracticeArt(app::ViewModelBridge& bridge, QWidget* parent = nullptr);
  ~PracticeArt() override;

  // The key cap of a key setting: the fn face, or "Alt" / "Super" / "Ctrl" as the key settings
  // name them.
  static KeyCapArt::Face keyFace(app::HotkeyChoice hotkey);
  // What the pill shows for a state; `levels` is the level history, t the loop time (none: the
  // static pose, whose shimmer stands at 0.3).
  static HUDPillMirror::Content pill(const DictationState& state, const std::vector<float>& levels,
                                     std::optional<double> t);

  // How far the key is down as drawn now (0…1).
  double pressed() const;
  const LoopClock& clock() const { return *clock_; }

  QSize sizeHint() const override;
  // The scene is drawn whole, never squeezed.
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HUDPillMirror::Content currentPill() const;
  void dictationStateChanged();

  app::ViewModelBridge& bridge_;
  LoopClock* clock_;
  std::unique_ptr<ui::AnimatedValue> pressed_;
  std::unique_ptr<ui::AnimatedValue> change_;  // 0 → 1 from the pill before
  HUDPillMirror::Content shown_;
  HUDPillMirror::Content before_;
};

}  // namespace tovik::onboarding
