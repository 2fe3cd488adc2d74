#pragma once

#include <QSizeF>

#include <memory>
#include <optional>
#include <vector>

#include "app/hud/HUDNodeHost.h"
#include "app/hud/HUDPillContent.h"
#include "app/hud/HUDPresentation.h"
#include "core/async/Observable.h"

namespace tovik::app {
class AppViewModel;
}
namespace tovik::ui {
class AnimatedValue;
}

namespace tovik::hud {

class WaveformView;

// The pill: a dark capsule in the middle of the widget showing what the dictation does (level
// bars, the hands-free buttons, the processing shimmer, a notice, a cancelled take with its undo
// offer). It reads the model and the presentation's phase and re-opening flag, and writes the
// size it measures for itself into the presentation (only when it changed).
//
// Once the dictation is idle it keeps drawing the last state it showed, so that the collapse
// animates the old content. Content swaps fade (the outgoing content keeps painting through its
// 0.07 s fade); size and phase changes animate only while the phase is `shown`. A phase change
// is drawn with the animation the presentation carries with it. One painted widget: its content
// fades as a group and clips to the capsule; the controls are nodes. Needs an installed
// MotionDriver. Main thread only.
class HUDView final : public HUDNodeHost {
  Q_OBJECT

 public:
  HUDView(app::AppViewModel& model, HUDPresentation& presentation, Clock& clock, Executor& executor,
          QWidget* parent = nullptr);
  ~HUDView() override;

  // Whether the pill's panel takes mouse events in this state: a locked recording, a cancelled
  // take, a notice with an action.
  static bool acceptsClicks(const DictationState& state, const std::optional<app::HUDNoticeAction>& action);

  // Takes in model changes still waiting for their turn on the executor.
  void refreshNow();

  // What the pill draws now (the last non-idle state once idle), its metrics and its measured
  // size (content's ideal width plus both insets, metrics.height high and a notice's further
  // lines higher).
  const HUDShown& shown() const { return shown_; }
  const HUDMetrics& metrics() const { return shown_.metrics(); }
  QSizeF pillSize() const;
  PillContent::Kind contentKind() const { return content_->kind(); }
  // Contents still fading out.
  std::size_t outgoingCount() const;

  // As drawn now: the pill's rectangle (animated size, centred), the whole pill's and the
  // content's opacity, the content's horizontal scale, the background's scale and openness.
  QRectF drawnPillRect() const;
  double pillOpacity() const;
  double contentOpacity() const;
  double contentScale() const;
  QSizeF shapeScale() const;
  double openness() const;
  bool preOpening() const { return preOpening_; }

  // Where no compositor blends the window, the capsule casts no shadow.
  void setShadowed(bool shadowed);

  // The panel is the pill plus these margins (14 each side, 12 above, 18 below).
  static constexpr double kHorizontalMargin = 28, kVerticalMargin = 30;
  QSize sizeHint() const override;

  static const ui::Animation openingSpring;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  HUDShown live() const;
  void scheduleRefresh();
  void refresh();
  void phaseChanged();
  void relayout();
  void publishSize();
  void pruneOutgoing();
  std::optional<ui::Animation> stateAnimation(const HUDMetrics& before) const;
  PillContent::Context contentContext();

  app::AppViewModel& model_;
  HUDPresentation& presentation_;
  WaveformView* waveform_;
  bool paintingWaveform_ = false;
  bool shadowed_ = true;

  std::optional<HUDShown> lastShown_;
  HUDShown shown_;
  std::unique_ptr<PillContent> content_;
  std::vector<std::unique_ptr<PillContent>> outgoing_;
  bool refreshPending_ = false;
  bool preOpening_ = false;
  HUDPresentation::Phase phase_ = HUDPresentation::Phase::hidden;
  QSizeF published_{84, 32};

  std::unique_ptr<ui::AnimatedValue> width_, height_, offset_;
  std::unique_ptr<ui::AnimatedValue> pillOpacity_, contentOpacity_, contentScale_, collapse_, openness_;
  std::vector<Subscription> subscriptions_;
  std::shared_ptr<HUDView*> self_;
};

}  // namespace tovik::hud
