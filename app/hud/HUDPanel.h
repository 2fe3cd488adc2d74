#pragma once

#include <QPainterPath>
#include <QWidget>

#include <optional>

namespace tovik::hud {

// The HUD's window (the pill's and the tooltip's): a frameless top-level tool window that the
// window manager does not manage (X11 override-redirect), so it never takes the focus, stands
// on every desktop and shows in no taskbar or window list; shown without activation and raised
// above the other windows at each orderFront(). Its background is clear: only what its content
// paints shows.
//
// Ignoring mouse events gives it an empty input region: clicks and the pointer pass through to
// the windows beneath. Where no compositing manager runs (nothing blends a window with what is
// beneath), the panel clips itself to its shape and its content should draw no shadow
// (isComposited()); that is decided again at each orderFront().
class HUDPanel final : public QWidget {
  Q_OBJECT

 public:
  HUDPanel();
  ~HUDPanel() override;

  // The widget the panel shows, filling it; the panel takes it over.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

  void setIgnoresMouseEvents(bool ignores);
  bool ignoresMouseEvents() const { return ignoresMouse_; }
  // While the panel takes mouse events, only `area` (panel coordinates) does: the rest lets
  // clicks through to the windows beneath (the X input region). None: the whole panel.
  void setClickArea(std::optional<QRect> area);
  const std::optional<QRect>& clickArea() const { return clickArea_; }

  // The outline of what the content draws, in panel coordinates (empty: the whole panel).
  void setShape(const QPainterPath& shape);
  const QPainterPath& shape() const { return shape_; }
  // Whether windows blend with what lies beneath (as of the last orderFront()).
  bool isComposited() const { return composited_; }

  // Shows the panel without activating anything and raises it above every window.
  void orderFront();
  void orderOut();

  // Whether a compositing manager runs now; true off X11, where windows always blend.
  static bool compositingManagerRunning();

 signals:
  void compositedChanged(bool composited);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void applyShape();
  void applyClickArea();

  QWidget* content_ = nullptr;
  QPainterPath shape_;
  bool ignoresMouse_ = false;
  std::optional<QRect> clickArea_;
  bool composited_ = true;
};

}  // namespace tovik::hud
