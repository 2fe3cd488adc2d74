/*
 * Keeps a list of top-level nodes and drives them and their parts from the widget's events. Mouse
 * events store the pointer position, from which the hover of each node is worked out again; a
 * press stores its target, which the release checks before it activates the node. Showing, hiding,
 * property changes and reduce-motion changes recompute whether nodes may run redraws. The
 * flattened list is rebuilt from parts() at each use, so a node's current parts are what counts.
 */
#include "app/hud/HUDNodeHost.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <utility>

#include "app/hud/HUDNodeAccessibility.h"
#include "app/ui/Appearance.h"
#include "app/ui/SnapshotMode.h"

namespace tovik::hud {
namespace {

// A node goes before its parts: for a holding b, followed by c, the result is a, b, c.
void collect(HUDNode* node, std::vector<HUDNode*>& out) {
  out.push_back(node);
  for (HUDNode* part : node->parts()) collect(part, out);
}

bool contains(const std::vector<HUDNode*>& nodes, const HUDNode* node) {
  return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

}  // namespace

HUDNodeHost::HUDNodeHost(Clock& clock, Executor& executor, QWidget* parent)
    : QWidget(parent), clock_(clock), executor_(executor) {
  node_accessibility::install();
  setMouseTracking(true);
  setAttribute(Qt::WA_TranslucentBackground);
  connect(&ui::AppearanceState::shared(), &ui::AppearanceState::reduceMotionChanged, this,
          [this] { refreshActivity(); });
}

// Detaches the nodes while this class's members still exist for their hooks. Nodes that outlive
// the host then hold no pointer to it.
HUDNodeHost::~HUDNodeHost() { setNodes({}); }

void HUDNodeHost::setNodes(std::vector<HUDNode*> nodes) {
  // Both lists are flattened, parts included, around the swap. A node in both is neither detached
  // nor attached, so it keeps its hover, a press in progress and its accessible interface.
  const std::vector<HUDNode*> before = allNodes();
  nodes_ = std::move(nodes);
  const std::vector<HUDNode*> after = allNodes();
  for (HUDNode* node : before) {
    if (!contains(after, node)) detach(node);
  }
  for (HUDNode* node : after) {
    if (!contains(before, node)) attach(node);
  }
  refreshActivity();
  refreshHover();
  update();
}

std::vector<HUDNode*> HUDNodeHost::allNodes() const {
  std::vector<HUDNode*> all;
  for (HUDNode* node : nodes_) collect(node, all);
  return all;
}

std::vector<HUDNode*> HUDNodeHost::accessibleNodes() const {
  std::vector<HUDNode*> shown;
  for (HUDNode* node : allNodes()) {
    if (node->accessibleRole() != QAccessible::NoRole) shown.push_back(node);
  }
  return shown;
}

void HUDNodeHost::attach(HUDNode* node) {
  node->host_ = this;
  if (node->accessibleRole() != QAccessible::NoRole) node_accessibility::added(*node);
}

void HUDNodeHost::detach(HUDNode* node) {
  if (pressed_ == node) pressed_ = nullptr;
  if (node->hovering_) {
    node->hovering_ = false;
    node->hoverChanged();
  }
  // The hooks run while host_ is still set, because clock(), executor() and presentation() go
  // through it; host_ is cleared last for that reason.
  node->detaching();
  if (node->active_) {
    node->active_ = false;
    node->activityChanged();
  }
  node_accessibility::removed(*node, true);
  nodeNeedsRepaint(*node);
  node->host_ = nullptr;
}

void HUDNodeHost::forget(HUDNode* node) {
  if (pressed_ == node) pressed_ = nullptr;
  // Only a top-level node is found here; a part is held by its parent's parts(), and for it this
  // does nothing.
  std::erase(nodes_, node);
  node_accessibility::removed(*node, false);
  nodeNeedsRepaint(*node);
  node->host_ = nullptr;
}

void HUDNodeHost::refreshActivity() {
  const bool active = isVisible() && !ui::snapshotMode(this);
  // Every node hears of it, changed or not: reduce motion may have changed instead.
  for (HUDNode* node : allNodes()) {
    node->active_ = active;
    node->activityChanged();
  }
}

void HUDNodeHost::refreshHover() {
  for (HUDNode* node : allNodes()) {
    // With no pointer position nothing is hovered. The test uses the frame and not hitTest(), so a
    // node and a part inside it can both be hovered.
    const bool hovering = pointer_ && node->geometry_.contains(*pointer_);
    if (hovering == node->hovering_) continue;
    node->hovering_ = hovering;
    node->hoverChanged();
    nodeNeedsRepaint(*node);
  }
}

HUDNode* HUDNodeHost::clickTarget(QPointF point) const {
  // Parts come after their node, and later nodes paint over earlier ones: search backwards.
  const std::vector<HUDNode*> all = allNodes();
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    if ((*it)->hitTest(point)) return *it;
  }
  return nullptr;
}

// Rounds outward and adds a pixel on each side: a frame from x 10.5 to 30.5 becomes 10 to 31, then
// 9 to 32.
void HUDNodeHost::nodeNeedsRepaint(const HUDNode& node) { update(node.geometry().toAlignedRect().adjusted(-1, -1, 1, 1)); }

void HUDNodeHost::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Only top-level nodes are painted here; each paints its own parts, which would otherwise be
  // drawn twice.
  for (HUDNode* node : nodes_) node->paint(painter);
}

bool HUDNodeHost::event(QEvent* event) {
  // A reduce-motion or snapshot override set on this widget changes what the nodes may run.
  if (event->type() == QEvent::DynamicPropertyChange) refreshActivity();
  return QWidget::event(event);
}

void HUDNodeHost::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refreshActivity();
}

void HUDNodeHost::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The position goes first, so that refreshHover() ends every hover. Dropping the press keeps a
  // release after the widget is shown again from completing an old click.
  pointer_.reset();
  pressed_ = nullptr;
  refreshHover();
  refreshActivity();
}

void HUDNodeHost::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  pointer_ = event->position();
  refreshHover();
}

void HUDNodeHost::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // The press is kept: if the pointer comes back and is released over the same node, the click
  // still counts.
  pointer_.reset();
  refreshHover();
}

void HUDNodeHost::mouseMoveEvent(QMouseEvent* event) {
  pointer_ = event->position();
  refreshHover();
  event->accept();
}

void HUDNodeHost::mousePressEvent(QMouseEvent* event) {
  pointer_ = event->position();
  refreshHover();
  // Other buttons leave a left press in progress untouched. A left press that hits no node stores
  // null, so its release does nothing.
  if (event->button() == Qt::LeftButton) pressed_ = clickTarget(event->position());
  event->accept();
}

void HUDNodeHost::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  // The press is cleared before the action runs, so no member has to be touched afterwards.
  HUDNode* target = std::exchange(pressed_, nullptr);
  // The action may change what the host holds, or destroy the node: nothing runs after it.
  if (target && target->host_ == this && target->hitTest(event->position())) target->activate();
}

}  // namespace tovik::hud
