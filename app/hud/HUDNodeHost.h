#pragma once

#include <QWidget>

#include <optional>
#include <vector>

#include "app/hud/HUDNode.h"

namespace tovik::hud {

// The widget that holds HUD nodes: it paints them, routes the pointer to them (hover over a
// node's frame; a click counts when the press and the release both hit the same node), runs
// their redraws only while it is shown (never in a shot), and lists them to assistive tools as
// children of its own accessible interface (nodes without a role are left out; their parts
// stand in their place). The pill derives from it.
//
// `clock` and `executor` are the main ones: the nodes read the wall time and run timers on
// them. Main thread only.
class HUDNodeHost : public QWidget {
  Q_OBJECT

 public:
  HUDNodeHost(Clock& clock, Executor& executor, QWidget* parent = nullptr);
  ~HUDNodeHost() override;

  // The nodes this widget holds, in painting and reading order (not owned; a node is set on one
  // host at a time). Nodes left out of a new list leave the host: they stop their redraws, lose
  // the hover and clear their tooltip. The presentation, if any, must outlive that.
  void setNodes(std::vector<HUDNode*> nodes);
  const std::vector<HUDNode*>& nodes() const { return nodes_; }

  // Where hovered controls publish their tooltip; none: nothing is published.
  void setPresentation(HUDPresentation* presentation) { presentation_ = presentation; }
  HUDPresentation* presentation() const { return presentation_; }

  Clock& clock() const { return clock_; }
  Executor& executor() const { return executor_; }

  // Every node held, parts included, depth first in reading order.
  std::vector<HUDNode*> allNodes() const;
  // The nodes assistive tools see, in reading order.
  std::vector<HUDNode*> accessibleNodes() const;

 protected:
  // A node asked to be repainted; the default repaints its frame.
  virtual void nodeNeedsRepaint(const HUDNode& node);

  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  friend class HUDNode;

  void attach(HUDNode* node);
  void detach(HUDNode* node);
  // A node being destroyed: drop every reference to it (its own hooks can no longer run).
  void forget(HUDNode* node);
  void refreshActivity();
  void refreshHover();
  HUDNode* clickTarget(QPointF point) const;

  Clock& clock_;
  Executor& executor_;
  HUDPresentation* presentation_ = nullptr;
  std::vector<HUDNode*> nodes_;
  std::optional<QPointF> pointer_;
  HUDNode* pressed_ = nullptr;
};

}  // namespace tovik::hud
