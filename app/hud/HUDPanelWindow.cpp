// The program's panel of the pill: a HUDPanel holding the HUDView.
#include <QScreen>

#include <cmath>

#include "app/hud/HUDPanel.h"
#include "app/hud/HUDPanelController.h"
#include "app/hud/HUDView.h"
#include "app/ui/Shapes.h"

namespace tovik::hud {
namespace {

// Joins the panel window and the pill's view behind the controller's interface, keeping the click
// area and the clip shape in step with the pill. It never deletes view_, having handed it to
// setContent.
class PanelWithView final : public HUDPanelController::Panel {
 public:
  PanelWithView(app::AppViewModel& model, HUDPresentation& presentation, Clock& clock, Executor& executor)
      : presentation_(presentation), view_(new HUDView(model, presentation, clock, executor)) {
    panel_.setContent(view_);
    // Room for a pill of 84x32 with the controller's margins of 28 and 30, until the first
    // setFrame.
    panel_.setGeometry(0, 0, 112, 62);
    sizeChanged_ = presentation_.pillWidth.subscribe([this](const double&) { placePill(); });
    heightChanged_ = presentation_.pillHeight.subscribe([this](const double&) { placePill(); });
    placePill();
  }

  bool isVisible() const override { return panel_.isVisible(); }
  QRectF frame() const override { return QRectF(panel_.geometry()); }
  void setFrame(const QRectF& frame, bool redisplay) override {
    // Positions go to the nearest pixel but sizes round up, so a fraction never cuts the pill: x
    // 903.6 becomes 904 and width 111.2 becomes 112.
    panel_.setGeometry(static_cast<int>(std::lround(frame.x())), static_cast<int>(std::lround(frame.y())),
                       static_cast<int>(std::ceil(frame.width())), static_cast<int>(std::ceil(frame.height())));
    // The pill's place depends on the panel's size too, so it is worked out again although the
    // pill itself has not changed.
    placePill();
    if (redisplay) view_->repaint();
  }
  void orderFront() override {
    panel_.orderFront();
    view_->setShadowed(panel_.isComposited());
  }
  void orderOut() override { panel_.orderOut(); }
  void setIgnoresMouseEvents(bool ignores) override { panel_.setIgnoresMouseEvents(ignores); }
  bool ignoresMouseEvents() const override { return panel_.ignoresMouseEvents(); }
  double fittingWidth() override {
    view_->refreshNow();
    return view_->pillSize().width();
  }
  std::optional<HUDPanelController::Screen> screen() const override {
    const QScreen* screen = panel_.screen();
    if (!screen) return std::nullopt;
    return HUDPanelController::Screen{QRectF(screen->geometry()), QRectF(screen->availableGeometry())};
  }

 private:
  // The pill is centred in the panel: only it takes clicks, and without a compositor the panel
  // is clipped to its capsule.
  void placePill() {
    // In a 200x70 panel a pill of 83.2x32 becomes 84x32 at (58, 19). Where halving leaves a
    // fraction, the click area widens to whole pixels: in a panel 113 wide, 14.5 to 98.5 becomes
    // 14 to 99.
    const QSizeF size(std::ceil(presentation_.pillWidth.get()), std::ceil(presentation_.pillHeight.get()));
    const QRectF panel(QPointF(0, 0), QSizeF(panel_.size()));
    const QRectF pill(panel.center().x() - size.width() / 2, panel.center().y() - size.height() / 2, size.width(),
                      size.height());
    panel_.setClickArea(pill.toAlignedRect());
    panel_.setShape(ui::Shape::capsule().path(pill));
  }

  HUDPresentation& presentation_;
  HUDPanel panel_;
  HUDView* view_;
  // Declared last so that they end first, before the panel that their callbacks reach.
  Subscription sizeChanged_, heightChanged_;
};

}  // namespace

HUDPanelController::PanelFactory HUDPanelController::panelWithView(Clock& clock, Executor& executor) {
  // The clock and the executor are captured by reference and must outlive the factory and the
  // panels it makes.
  return [&clock, &executor](app::AppViewModel& model, HUDPresentation& presentation) {
    return std::make_unique<PanelWithView>(model, presentation, clock, executor);
  };
}

}  // namespace tovik::hud
