#pragma once

#include <QAccessible>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <vector>

class QPainter;

namespace tovik {
class Clock;
class Executor;
}  // namespace tovik

namespace tovik::hud {

class HUDNodeHost;
class HUDPresentation;

// One control or drawing inside a painted HUD widget (the pill is one widget, so that its
// content can fade as a group and be clipped to its capsule; its controls are nodes, not child
// widgets). A node measures itself, paints where its owner places it, says where a click counts,
// knows whether the pointer is over it and what assistive tools see of it. The widget that
// holds it (`HUDNodeHost`) routes the pointer, repaints and accessibility to it.
//
// A node belongs to whoever made it; the host only refers to it while it is set there, and a
// node destroyed while set detaches itself. Main thread only.
class HUDNode {
 public:
  HUDNode() = default;
  HUDNode(const HUDNode&) = delete;
  HUDNode& operator=(const HUDNode&) = delete;
  virtual ~HUDNode();

  // The node's ideal size in points; it is drawn at that size and never shrinks.
  virtual QSizeF sizeHint() const = 0;
  // Where the node stands, in its host's coordinates (set by the owner's layout).
  void setGeometry(const QRectF& geometry);
  const QRectF& geometry() const { return geometry_; }

  // Paints the node at its geometry, in host coordinates; the owner may have set an opacity, a
  // clip or a transform around it. A node paints its parts itself.
  virtual void paint(QPainter& painter) const = 0;

  // Whether a press at `point` (host coordinates) counts for this node; none by default.
  virtual bool hitTest(QPointF point) const;
  // What a click on the node does (also the accessible press action); nothing by default.
  virtual void activate() {}
  // True while the pointer is over the node's whole frame.
  bool isHovering() const { return hovering_; }

  // What assistive tools see of the node: a role and a name. `QAccessible::NoRole` (the default)
  // exposes no element for the node itself; its parts are listed in its place.
  virtual QAccessible::Role accessibleRole() const { return QAccessible::NoRole; }
  virtual QString accessibleName() const { return {}; }

  // The nodes inside this one (an undo button in a notice): they share the host, its pointer
  // routing, repaints and accessibility, and are laid out and painted by this node.
  virtual std::vector<HUDNode*> parts() const { return {}; }

  HUDNodeHost* host() const { return host_; }

 protected:
  // Asks the host to repaint the node (nothing while detached).
  void update() const;
  // Whether the node may run its own redraws: set on a host that is shown, outside a shot.
  bool isActive() const { return active_; }
  // The host's reduce-motion setting (the system's while detached).
  bool reduceMotion() const;
  Clock* clock() const;
  Executor* executor() const;
  // Where hovered controls publish their tooltip; none while detached or where the host has none.
  HUDPresentation* presentation() const;
  // The node's frame in its host window's coordinates.
  QRectF frameInWindow() const;

  // Hooks: the activity, the hover or the geometry changed; the node is leaving its host.
  virtual void activityChanged() {}
  virtual void hoverChanged() {}
  virtual void geometryChanged() {}
  virtual void detaching() {}

 private:
  friend class HUDNodeHost;
  friend class HUDNodeAccessible;

  HUDNodeHost* host_ = nullptr;
  QRectF geometry_;
  bool hovering_ = false;
  bool active_ = false;
  QAccessible::Id accessibleId_ = 0;
};

}  // namespace tovik::hud
