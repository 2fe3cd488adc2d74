/*
 * Turns a process id into the object that has the focus there, and sorts that object's role into
 * the few cases an inserter tells apart. The application found by `applicationOf` goes with the
 * same pid into `focusedObject`, which tries the session's remembered object before paying for a
 * tree walk. A walk's find is returned but not stored back in the session. Failed AT-SPI calls
 * surface as an empty `Ref`, `false` or `FocusedRole::unknown`, never as an error to the caller.
 */
#include "platform/atspi/AtspiFocus.h"

#include <vector>

namespace tovik::atspi {

// The state set comes back as a reference this function owns, hence the unref; an object that
// yields no set counts as not having the state.
bool hasState(AtspiAccessible* object, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  if (!states) return false;
  const bool has = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return has;
}

bool isFocusedNow(AtspiAccessible* object) {
  atspi_accessible_clear_cache(object);
  return hasState(object, ATSPI_STATE_FOCUSED);
}

namespace {

// Depth first through the application's active windows, looking at no more than `budget`
// objects and stopping at `deadline` (an application that stopped answering costs a time-out
// per message); lists and tables that manage their descendants are not entered.
Ref<AtspiAccessible> walkForFocus(AtspiAccessible* app, int budget, Deadline deadline) {
  GError* error = nullptr;
  std::vector<Ref<AtspiAccessible>> stack;
  const gint windows = atspi_accessible_get_child_count(app, &error);
  if (error) {
    g_clear_error(&error);
    return {};
  }
  // Pushed last to first because the stack pops from its end: windows 0, 1, 2 go in as 2, 1, 0, so
  // window 0 is searched first.
  for (gint i = windows - 1; i >= 0; --i) {
    Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(app, i, &error));
    // GLib wants the error pointer null before the next call, so it is cleared even though a
    // failed child is merely skipped.
    if (error) g_clear_error(&error);
    if (window && hasState(window.get(), ATSPI_STATE_ACTIVE)) stack.push_back(std::move(window));
  }
  // The deadline is checked only between objects, so fetching one object's children can run past
  // it.
  while (!stack.empty() && budget-- > 0 && std::chrono::steady_clock::now() < deadline) {
    Ref<AtspiAccessible> node = std::move(stack.back());
    stack.pop_back();
    AtspiStateSet* states = atspi_accessible_get_state_set(node.get());
    const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    const bool manages = states && atspi_state_set_contains(states, ATSPI_STATE_MANAGES_DESCENDANTS);
    if (states) g_object_unref(states);
    // Tested before `manages`, so a focused list is itself the result.
    if (focused) return node;
    if (manages) continue;
    const gint children = atspi_accessible_get_child_count(node.get(), &error);
    if (error) {
      g_clear_error(&error);
      return {};  // the application does not answer (or the tree changed under the walk)
    }
    for (gint i = children - 1; i >= 0; --i) {
      Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(node.get(), i, &error));
      if (error) g_clear_error(&error);
      if (child) stack.push_back(std::move(child));
    }
  }
  return {};
}

}  // namespace

Ref<AtspiAccessible> applicationOf(std::int32_t pid) {
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return {};
  atspi_accessible_clear_cache(desktop.get());
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
  if (error) {
    g_clear_error(&error);
    return {};
  }
  for (gint i = 0; i < count; ++i) {
    Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
    if (error) g_clear_error(&error);
    if (!app) continue;
    const guint appPid = atspi_accessible_get_process_id(app.get(), &error);
    if (error) {
      g_clear_error(&error);
      // An application that won't tell its process id must not hide the ones after it.
      continue;
    }
    if (static_cast<std::int32_t>(appPid) == pid) return app;
  }
  return {};
}

bool belongsTo(AtspiAccessible* object, std::int32_t pid) {
  GError* error = nullptr;
  const guint objectPid = atspi_accessible_get_process_id(object, &error);
  if (error) {
    g_clear_error(&error);
    return false;
  }
  return static_cast<std::int32_t>(objectPid) == pid;
}

Ref<AtspiAccessible> focusedObject(Session& session, AtspiAccessible* app, std::int32_t pid, int walkBudget,
                                   Deadline deadline) {
  AtspiAccessible* followed = session.lastFocused();
  // The cheap process check comes before the fresh state query. The caller gets its own reference,
  // since a later focus event may drop the session's.
  if (followed && belongsTo(followed, pid) && isFocusedNow(followed)) return Ref<AtspiAccessible>::retain(followed);
  return walkForFocus(app, walkBudget, deadline);
}


FocusedRole focusedRole(AtspiAccessible* object) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(object, &error);
  if (error) {
    g_clear_error(&error);
    return FocusedRole::unknown;
  }
  if (role == ATSPI_ROLE_PASSWORD_TEXT) return FocusedRole::passwordText;
  if (role == ATSPI_ROLE_TERMINAL) return FocusedRole::terminal;
  return FocusedRole::other;
}

}  // namespace tovik::atspi
