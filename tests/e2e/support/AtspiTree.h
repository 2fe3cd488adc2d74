#pragma once

// Reading a program's accessible tree over AT-SPI (libatspi, outside any Qt event loop), for
// the end-to-end tests of the windows.
#include <atspi/atspi.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tovik::e2e {

// One accessible object as read: role, name, the states the tests ask about, child count.
struct Node {
  AtspiRole role;
  std::string name;
  bool showing, focused, focusable, checked;
  int children;
  bool selected = false, active = false;
};

inline std::string text(gchar* owned) {
  std::string s = owned ? owned : "";
  g_free(owned);
  return s;
}

inline Node describe(AtspiAccessible* accessible) {
  Node node{atspi_accessible_get_role(accessible, nullptr), text(atspi_accessible_get_name(accessible, nullptr)),
            false, false, false, false, atspi_accessible_get_child_count(accessible, nullptr)};
  AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
  node.showing = atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
  node.focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
  node.focusable = atspi_state_set_contains(states, ATSPI_STATE_FOCUSABLE);
  node.checked = atspi_state_set_contains(states, ATSPI_STATE_CHECKED);
  node.selected = atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
  node.active = atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
  g_object_unref(states);
  return node;
}

inline void collect(AtspiAccessible* accessible, std::vector<Node>& out, int depth = 0) {
  if (depth > 40) return;
  out.push_back(describe(accessible));
  const int count = atspi_accessible_get_child_count(accessible, nullptr);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, nullptr);
    if (!child) continue;
    collect(child, out, depth + 1);
    g_object_unref(child);
  }
}

// Calls `visit` with each application on the bus and its process, read afresh (nothing from
// libatspi's cache).
template <typename Visit>
inline void forEachApplication(Visit visit) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  atspi_accessible_clear_cache(desktop);
  const int apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (int i = 0; i < apps; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    visit(app, static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)));
    g_object_unref(app);
  }
  g_object_unref(desktop);
}

// The tree of the application with process `pid`, read afresh.
inline std::vector<Node> treeOf(pid_t pid) {
  std::vector<Node> nodes;
  forEachApplication([&](AtspiAccessible* app, pid_t process) {
    if (process == pid) collect(app, nodes);
  });
  return nodes;
}

// The first object of the application with process `pid` with that role and name (a new
// reference), or null.
inline AtspiAccessible* findIn(AtspiAccessible* accessible, AtspiRole role, const std::string& name, int depth = 0) {
  if (depth > 40) return nullptr;
  if (atspi_accessible_get_role(accessible, nullptr) == role &&
      text(atspi_accessible_get_name(accessible, nullptr)) == name) {
    return static_cast<AtspiAccessible*>(g_object_ref(accessible));
  }
  const int count = atspi_accessible_get_child_count(accessible, nullptr);
  for (int i = 0; i < count; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible, i, nullptr);
    if (!child) continue;
    AtspiAccessible* found = findIn(child, role, name, depth + 1);
    g_object_unref(child);
    if (found) return found;
  }
  return nullptr;
}

inline AtspiAccessible* findAccessible(pid_t pid, AtspiRole role, const std::string& name) {
  AtspiAccessible* found = nullptr;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  // Windows come and go between calls: nothing read before counts.
  atspi_accessible_clear_cache(desktop);
  const int apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (int i = 0; i < apps && !found; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!app) continue;
    if (static_cast<pid_t>(atspi_accessible_get_process_id(app, nullptr)) == pid) found = findIn(app, role, name);
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return found;
}

inline const Node* find(const std::vector<Node>& nodes, AtspiRole role, const std::string& name) {
  for (const Node& n : nodes) {
    if (n.role == role && n.name == name) return &n;
  }
  return nullptr;
}

inline const Node* focused(const std::vector<Node>& nodes) {
  for (const Node& n : nodes) {
    if (n.focused && n.role != ATSPI_ROLE_FRAME && n.role != ATSPI_ROLE_APPLICATION) return &n;
  }
  return nullptr;
}

// The nodes these return point into the tree they were given: never into a temporary one.
const Node* find(std::vector<Node>&& nodes, AtspiRole role, const std::string& name) = delete;
const Node* focused(std::vector<Node>&& nodes) = delete;

inline bool hasNode(const std::vector<Node>& nodes, AtspiRole role, const std::string& name) {
  return find(nodes, role, name) != nullptr;
}

}  // namespace tovik::e2e
