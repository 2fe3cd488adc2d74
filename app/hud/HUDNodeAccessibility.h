#pragma once

class QAccessibleInterface;

namespace tovik::hud {

class HUDNode;

// The accessible elements of HUD nodes: children of their host's interface, kept in Qt's
// accessibility cache while the node is set on a host.
namespace node_accessibility {

// Adds the node host's interface to the design system's accessibility factory (once).
void install();
// The node's interface, made and registered on first use.
QAccessibleInterface* interfaceOf(HUDNode& node);
// The node joined its host: tells assistive tools when they listen.
void added(HUDNode& node);
// The node leaves its host (`alive`) or is being destroyed: tells assistive tools (only while
// the node is alive: a dying node can no longer answer) and drops its interface.
void removed(HUDNode& node, bool alive);

}  // namespace node_accessibility
}  // namespace tovik::hud
