#include "platform/atspi/AtspiFocusedTextReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/AtspiSession.h"
#include "system/correction/FocusedTextWindow.h"

namespace tovik::atspi {

namespace {

// A walk for the focus may take as long as this many messages that time out.
constexpr int kWalkTimeouts = 4;

bool hasState(AtspiAccessible* object, AtspiStateType state) {
  AtspiStateSet* states = atspi_accessible_get_state_set(object);
  if (!states) return false;
  const bool has = atspi_state_set_contains(states, state);
  g_object_unref(states);
  return has;
}

// Fresh states and children: the cache may predate the user's last move.
bool isFocusedNow(AtspiAccessible* object) {
  atspi_accessible_clear_cache(object);
  return hasState(object, ATSPI_STATE_FOCUSED);
}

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

using Deadline = std::chrono::steady_clock::time_point;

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
  for (gint i = windows - 1; i >= 0; --i) {
    Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(app, i, &error));
    if (error) g_clear_error(&error);
    if (window && hasState(window.get(), ATSPI_STATE_ACTIVE)) stack.push_back(std::move(window));
  }
  while (!stack.empty() && budget-- > 0 && std::chrono::steady_clock::now() < deadline) {
    Ref<AtspiAccessible> node = std::move(stack.back());
    stack.pop_back();
    AtspiStateSet* states = atspi_accessible_get_state_set(node.get());
    const bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    const bool manages = states && atspi_state_set_contains(states, ATSPI_STATE_MANAGES_DESCENDANTS);
    if (states) g_object_unref(states);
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

Ref<AtspiAccessible> focusedObject(Session& session, AtspiAccessible* app, std::int32_t pid, int walkBudget,
                                   Deadline deadline) {
  AtspiAccessible* followed = session.lastFocused();
  if (followed && belongsTo(followed, pid) && isFocusedNow(followed)) return Ref<AtspiAccessible>::retain(followed);
  return walkForFocus(app, walkBudget, deadline);
}

// Where the user is in the text: the first selection's start, else the caret; none when the
// object reports neither.
std::optional<std::int64_t> cursorOf(AtspiText* text) {
  GError* error = nullptr;
  const gint selections = atspi_text_get_n_selections(text, &error);
  if (!error && selections > 0) {
    AtspiRange* range = atspi_text_get_selection(text, 0, &error);
    if (!error && range) {
      const std::int64_t start = std::min(range->start_offset, range->end_offset);
      g_free(range);
      return start;
    }
    g_free(range);
  }
  g_clear_error(&error);
  const gint caret = atspi_text_get_caret_offset(text, &error);
  if (error) {
    g_clear_error(&error);
    return std::nullopt;
  }
  if (caret < 0) return std::nullopt;
  return caret;
}

FocusedText textOf(AtspiAccessible* object, std::int64_t maxUnits) {
  Ref<AtspiText> text(atspi_accessible_get_text_iface(object));
  if (!text) return FocusedText::unavailable();
  GError* error = nullptr;
  const gint count = atspi_text_get_character_count(text.get(), &error);
  if (error) {
    g_clear_error(&error);
    return FocusedText::unavailable();
  }
  if (count <= 0) return FocusedText::of("");  // an empty field is text: the dictation is gone from it
  const std::optional<std::int64_t> cursor = cursorOf(text.get());
  const focused_text::Range range = focused_text::window(maxUnits, count, cursor);
  gchar* fetched = atspi_text_get_text(text.get(), static_cast<gint>(range.location), static_cast<gint>(range.end()),
                                       &error);
  if (error || !fetched) {
    g_clear_error(&error);
    g_free(fetched);
    return FocusedText::unavailable();
  }
  std::string window(fetched);
  g_free(fetched);
  // Toolkits that count offsets in code points (GTK) can hand back more UTF-16 units than
  // asked for; cut again round the cursor in units. Where offsets are UTF-16 units already
  // (Qt) the text is never longer and comes back as it is.
  std::optional<std::int64_t> cursorInWindow;
  if (cursor) cursorInWindow = focused_text::utf16OffsetOfScalar(window, *cursor - range.location);
  return FocusedText::of(focused_text::capped(window, maxUnits, cursorInWindow));
}

}  // namespace

FocusedText AtspiFocusedTextReader::readNow(const Options& options, std::int32_t pid) {
  Session& session = Session::onQueue();
  if (!session.connected()) return FocusedText::unavailable();
  // No longer grace for applications seen for the first time (libatspi's default gives them
  // 15 s a message): a read must stay bounded whatever the target does.
  const int timeoutMs = std::max(1, static_cast<int>(std::lround(options.messagingTimeout * 1000)));
  atspi_set_timeout(timeoutMs, 0);
  const Deadline walkDeadline = std::chrono::steady_clock::now() + kWalkTimeouts * std::chrono::milliseconds(timeoutMs);
  session.dispatchPending();
  FocusedText result = FocusedText::unavailable();
  if (Ref<AtspiAccessible> app = applicationOf(pid)) {
    if (Ref<AtspiAccessible> focused = focusedObject(session, app.get(), pid, options.maxWalkNodes, walkDeadline)) {
      // The role decides before anything of the text is asked for.
      GError* error = nullptr;
      const AtspiRole role = atspi_accessible_get_role(focused.get(), &error);
      if (error) {
        g_clear_error(&error);
      } else if (role == ATSPI_ROLE_PASSWORD_TEXT) {
        result = FocusedText::secure();
      } else {
        result = textOf(focused.get(), options.maxUnits);
      }
    }
  }
  session.dispatchPending();
  return result;
}

Task<FocusedText> AtspiFocusedTextReader::read(std::int32_t pid) { return readOnQueue(options_, pid); }

Task<FocusedText> AtspiFocusedTextReader::readOnQueue(Options options, std::int32_t pid) {
  const Options* o = &options;
  co_return co_await Session::queue().run([o, pid] { return readNow(*o, pid); });
}

FocusedText AtspiFocusedTextReader::readBlocking(std::int32_t pid) const {
  std::promise<FocusedText> done;
  std::future<FocusedText> result = done.get_future();
  const Options* o = &options_;
  Session::queue().post([o, pid, promise = &done] { promise->set_value(readNow(*o, pid)); });
  return result.get();
}

}  // namespace tovik::atspi
