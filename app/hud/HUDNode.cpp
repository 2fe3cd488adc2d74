/*
 * Passes a node's requests to the host it is set on and supplies an answer while it has none: no
 * repaint, null services, the system's reduce-motion setting.
 */
#include "app/hud/HUDNode.h"

#include "app/hud/HUDNodeHost.h"
#include "app/hud/HUDPresentation.h"
#include "app/ui/Appearance.h"

namespace tovik::hud {
HUDNode::~HUDNode() {
  if (host_) host_->forget(this);
}

void HUDNode::setGeometry(const QRectF& geometry) {
  if (exactlyEqual(geometry, geometry_)) return;
  // The host reads the node's current geometry, so the old frame is reported before the change and
  // the new one after it. Without this first call the pixels the node leaves would not be
  // repainted.
  if (host_) host_->nodeNeedsRepaint(*this);
  geometry_ = geometry;
  geometryChanged();
  if (host_) {
    host_->nodeNeedsRepaint(*this);
    host_->refreshHover();
  }
}

bool HUDNode::hitTest(QPointF) const { return false; }

void HUDNode::update() const {
  if (host_) host_->nodeNeedsRepaint(*this);
}

bool HUDNode::reduceMotion() const {
  return host_ ? ui::reduceMotion(host_) : ui::AppearanceState::shared().systemReduceMotion();
}

Clock* HUDNode::clock() const { return host_ ? &host_->clock() : nullptr; }

Executor* HUDNode::executor() const { return host_ ? &host_->executor() : nullptr; }

HUDPresentation* HUDNode::presentation() const { return host_ ? host_->presentation() : nullptr; }

QRectF HUDNode::frameInWindow() const {
  if (!host_) return geometry_;
  return QRectF(host_->mapTo(host_->window(), geometry_.topLeft()), geometry_.size());
}

}  // namespace tovik::hud
