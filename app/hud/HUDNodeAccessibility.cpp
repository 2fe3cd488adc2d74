/*
 * Presents HUD nodes, which are not widgets, to Qt's accessibility as children of their host
 * widget. The host's interface lists its child widgets first and then the nodes the host reports.
 * A node's interface is made on first request, registered with Qt and found again through the id
 * stored in the node. It reads the node live and copies nothing, so it has to go when the node
 * leaves: a living node is announced as destroyed first, while one in its destructor is cut off
 * silently.
 */
#include "app/hud/HUDNodeAccessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>
#include <QWindow>

#include <vector>

#include "app/hud/HUDNode.h"
#include "app/hud/HUDNodeHost.h"
#include "app/ui/ControlAccessibility.h"

namespace tovik::hud {

// One node as assistive tools see it: a leaf element of its own role and name whose parent is
// the host's interface; a button offers the press action. It lives in Qt's cache while the node
// is on a host; the node clears it before it goes.
class HUDNodeAccessible final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  explicit HUDNodeAccessible(HUDNode* node) : node_(node) {}

  // After this isValid() is false, so later queries get empty answers instead of reaching into a
  // node that is being destroyed.
  void release() { node_ = nullptr; }
  static QAccessible::Id& idOf(HUDNode& node) { return node.accessibleId_; }

  bool isValid() const override { return node_ && node_->host_; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override {
    if (!isValid()) return nullptr;
    return node_->host_->window()->windowHandle();
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    return isValid() ? QAccessible::queryAccessibleInterface(node_->host_) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }

  QString text(QAccessible::Text t) const override {
    if (!isValid() || t != QAccessible::Name) return {};
    return node_->accessibleName();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    // Rounded outward to whole pixels, then only the corner is mapped to the screen; the size
    // stays the same.
    const QRect local = node_->geometry().toAlignedRect();
    return QRect(node_->host_->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override { return isValid() ? node_->accessibleRole() : QAccessible::NoRole; }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.invisible = !node_->host_->isVisible();
    s.hotTracked = node_->isHovering();
    return s;
  }

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ActionInterface) return static_cast<QAccessibleActionInterface*>(this);
    return nullptr;
  }

  QStringList actionNames() const override {
    if (!isValid() || role() != QAccessible::Button) return {};
    return {pressAction()};
  }
  void doAction(const QString& action) override {
    // Activating comes last because the action may remove or destroy the node, and this interface
    // with it.
    if (isValid() && action == pressAction()) node_->activate();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  HUDNode* node_;
};

namespace {

// The host: its own child widgets as Qt lists them, then its nodes, in reading order.
class HUDNodeHostAccessible final : public QAccessibleWidget {
 public:
  explicit HUDNodeHostAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Client) {}

  int childCount() const override {
    return QAccessibleWidget::childCount() + static_cast<int>(host()->accessibleNodes().size());
  }
  QAccessibleInterface* child(int index) const override {
    // Child widgets take the first indices and nodes follow: with 2 child widgets, index 3 is
    // nodes[1].
    const int widgets = QAccessibleWidget::childCount();
    if (index < widgets) return QAccessibleWidget::child(index);
    const std::vector<HUDNode*> nodes = host()->accessibleNodes();
    const auto at = static_cast<std::size_t>(index - widgets);
    if (index < 0 || at >= nodes.size()) return nullptr;
    return node_accessibility::interfaceOf(*nodes[at]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    const std::vector<HUDNode*> nodes = host()->accessibleNodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      // Comparing pointers is enough, since interfaceOf() returns the same registered interface
      // for as long as the node keeps its id. The index is offset by the widget count to match
      // child().
      if (node_accessibility::interfaceOf(*nodes[i]) == child) {
        return QAccessibleWidget::childCount() + static_cast<int>(i);
      }
    }
    return QAccessibleWidget::indexOfChild(child);
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // The point is in screen coordinates, like rect(). Nodes are tried before child widgets, and
    // the first match in reading order wins.
    for (HUDNode* node : host()->accessibleNodes()) {
      QAccessibleInterface* iface = node_accessibility::interfaceOf(*node);
      if (iface->rect().contains(x, y)) return iface;
    }
    return QAccessibleWidget::childAt(x, y);
  }

 private:
  // The cast holds because the factory is registered under the HUDNodeHost class name.
  HUDNodeHost* host() const { return static_cast<HUDNodeHost*>(widget()); }
};

QAccessibleInterface* makeHostInterface(QWidget* widget) { return new HUDNodeHostAccessible(widget); }

}  // namespace

namespace node_accessibility {

void install() { ui::addAccessibleClass("tovik::hud::HUDNodeHost", makeHostInterface); }

QAccessibleInterface* interfaceOf(HUDNode& node) {
  QAccessible::Id& id = HUDNodeAccessible::idOf(node);
  // An id of 0 means that nothing is registered yet. Qt's cache owns the new interface from here
  // on, so it is dropped through deleteAccessibleInterface() and not with delete.
  if (id == 0) id = QAccessible::registerAccessibleInterface(new HUDNodeAccessible(&node));
  return QAccessible::accessibleInterface(id);
}

void added(HUDNode& node) {
  // With no assistive tool listening no interface is made here; a later query creates it through
  // interfaceOf().
  if (!QAccessible::isActive()) return;
  QAccessibleEvent event(interfaceOf(node), QAccessible::ObjectCreated);
  QAccessible::updateAccessibility(&event);
}

void removed(HUDNode& node, bool alive) {
  QAccessible::Id& id = HUDNodeAccessible::idOf(node);
  if (id == 0) return;
  auto* iface = static_cast<HUDNodeAccessible*>(QAccessible::accessibleInterface(id));
  // A dying node gets here from its base destructor, when its overrides are already gone, so the
  // link is cut before Qt can ask the interface anything.
  if (iface && !alive) iface->release();
  if (iface && alive && QAccessible::isActive()) {
    // Sent while the interface is still registered and the node still has its host, so that a
    // listener can look it up.
    QAccessibleEvent event(iface, QAccessible::ObjectDestroyed);
    QAccessible::updateAccessibility(&event);
  }
  QAccessible::deleteAccessibleInterface(id);
  // Back to 0, so that a node set on a host again gets a new interface instead of a stale id.
  id = 0;
}

}  // namespace node_accessibility
}  // namespace tovik::hud
