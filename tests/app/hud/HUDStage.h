#pragma once

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <map>
#include <vector>

#include "app/hud/HUDNodeHost.h"
#include "app/hud/HUDStyle.h"
#include "app/ui/Shapes.h"
#include "tests/app/ui/ControlsFixture.h"

namespace tovik::hud::testing {

// The pill's opaque grey, what every HUD drawing stands on.
inline QColor pillGrey() { return hudBackground(); }

// HUD nodes on a piece of pill: a node host that paints the pill's grey behind its nodes, lays
// them out in a row at their ideal sizes (`padding` around, `gap` between, centred vertically)
// and counts what each node asks to repaint.
class Stage final : public HUDNodeHost {
 public:
  Stage(Clock& clock, Executor& executor, std::vector<HUDNode*> nodes, double padding = 8, double gap = 10)
      : HUDNodeHost(clock, executor), padding_(padding), gap_(gap) {
    setNodes(std::move(nodes));
    double width = padding_, height = 0;
    for (HUDNode* node : this->nodes()) {
      const QSizeF size = node->sizeHint();
      width += size.width() + gap_;
      height = std::max(height, size.height());
    }
    width += padding_ - (this->nodes().empty() ? 0 : gap_);
    height += 2 * padding_;
    double x = padding_;
    for (HUDNode* node : this->nodes()) {
      const QSizeF size = node->sizeHint();
      node->setGeometry(QRectF(x, height / 2 - size.height() / 2, size.width(), size.height()));
      x += size.width() + gap_;
    }
    setFixedSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
  }

  int repaints(const HUDNode& node) const {
    const auto found = repaints_.find(&node);
    return found == repaints_.end() ? 0 : found->second;
  }

 protected:
  void nodeNeedsRepaint(const HUDNode& node) override {
    ++repaints_[&node];
    HUDNodeHost::nodeNeedsRepaint(node);
  }
  void paintEvent(QPaintEvent* event) override {
    {
      QPainter painter(this);
      painter.fillRect(rect(), pillGrey());
    }
    HUDNodeHost::paintEvent(event);
  }

 private:
  double padding_, gap_;
  std::map<const HUDNode*, int> repaints_;
};

// The pointer as the window system reports it, sent straight to the host.
inline void pointerAt(QWidget& host, QPointF point) {
  QMouseEvent move(QEvent::MouseMove, point, host.mapToGlobal(point), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&host, &move);
}
inline void pointerLeaves(QWidget& host) {
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&host, &leave);
}
inline void press(QWidget& host, QPointF point) {
  QMouseEvent event(QEvent::MouseButtonPress, point, host.mapToGlobal(point), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&host, &event);
}
inline void release(QWidget& host, QPointF point) {
  QMouseEvent event(QEvent::MouseButtonRelease, point, host.mapToGlobal(point), Qt::LeftButton, Qt::NoButton,
                    Qt::NoModifier);
  QApplication::sendEvent(&host, &event);
}
inline void click(QWidget& host, QPointF point) {
  pointerAt(host, point);
  press(host, point);
  release(host, point);
}

// `color` at `alpha` over the pill's grey, as a render shows it.
inline QColor overPill(const QColor& color, double alpha) {
  auto mix = [alpha](double a, double b) { return static_cast<int>(std::lround(255 * (a * alpha + b * (1 - alpha)))); };
  const QColor grey = pillGrey();
  return QColor(mix(color.redF(), grey.redF()), mix(color.greenF(), grey.greenF()), mix(color.blueF(), grey.blueF()));
}

}  // namespace tovik::hud::testing
