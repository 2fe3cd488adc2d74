#include "platform/atspi/AtspiFocusedTextReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atspi/AtspiFocus.h"
#include "platform/atspi/AtspiSession.h"
#include "system/correction/FocusedTextWindow.h"

namespace tovik::atspi {

namespace {

bool offersText(AtspiAccessible* object) { return static_cast<bool>(Ref<AtspiText>(atspi_accessible_get_text_iface(object))); }

// The application of process `pid` among the desktop's children: none when it is not on the
// accessibility bus, nullopt when the desktop could not be listed.
std::optional<Ref<AtspiAccessible>> applicationOnBus(Session& session, std::int32_t pid) {
  Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return std::nullopt;
  atspi_accessible_clear_cache(desktop.get());
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
  if (error) {
    g_clear_error(&error);
    return std::nullopt;
  }
  for (gint i = 0; i < count; ++i) {
    Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
    if (error) g_clear_error(&error);
    if (app && session.processOf(app.get()) == pid) return app;
  }
  return Ref<AtspiAccessible>();
}

std::vector<Ref<AtspiAccessible>> activeWindows(AtspiAccessible* app) {
  std::vector<Ref<AtspiAccessible>> windows;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(app, &error);
  if (error) {
    g_clear_error(&error);
    return windows;
  }
  for (gint i = 0; i < count; ++i) {
    Ref<AtspiAccessible> window(atspi_accessible_get_child_at_index(app, i, &error));
    if (error) g_clear_error(&error);
    if (window && hasState(window.get(), ATSPI_STATE_ACTIVE)) windows.push_back(std::move(window));
  }
  return windows;
}

// Asks the window itself for its focused objects, in one message: the toolkits of the ATK
// bridge (GTK 3, Firefox, LibreOffice) answer it; nullopt from those that do not (GTK 4, Qt).
// The matches come in tree order, outer first: the innermost that offers text is the field
// (LibreOffice focuses the document view and the paragraph with the caret within it).
std::optional<Ref<AtspiAccessible>> askWindow(AtspiAccessible* window) {
  Ref<AtspiCollection> collection(atspi_accessible_get_collection_iface(window));
  if (!collection) return std::nullopt;
  AtspiStateSet* focused = atspi_state_set_new(nullptr);
  atspi_state_set_add(focused, ATSPI_STATE_FOCUSED);
  Ref<AtspiMatchRule> rule(atspi_match_rule_new(focused, ATSPI_Collection_MATCH_ALL, nullptr,
                                                ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE,
                                                nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
  g_object_unref(focused);
  GError* error = nullptr;
  GArray* matches = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL,
                                                 8, TRUE, &error);
  if (error) {
    g_clear_error(&error);
    if (matches) g_array_free(matches, TRUE);
    return std::nullopt;
  }
  Ref<AtspiAccessible> found;
  for (guint i = 0; matches && i < matches->len; ++i) {
    auto* match = g_array_index(matches, AtspiAccessible*, i);
    if (match && offersText(match)) found = Ref<AtspiAccessible>::retain(match);
  }
  for (guint i = 0; matches && i < matches->len; ++i) {
    if (auto* match = g_array_index(matches, AtspiAccessible*, i)) g_object_unref(match);
  }
  if (matches) g_array_free(matches, TRUE);
  return found;
}

// Depth first through a window, for toolkits that cannot be asked (GTK 4, Qt): looks at no
// more than `budget` objects and stops at `deadline` (an application that stopped answering
// costs a time-out per message). Lists that manage their descendants are not entered unless
// they have the focus themselves (the field may be inside). Visibility prunes nothing: GTK 4
// reports no object inside a window as showing.
Ref<AtspiAccessible> walkForFocus(AtspiAccessible* window, int* budget, Deadline deadline) {
  GError* error = nullptr;
  std::vector<Ref<AtspiAccessible>> stack;
  stack.push_back(Ref<AtspiAccessible>::retain(window));
  while (!stack.empty() && (*budget)-- > 0 && std::chrono::steady_clock::now() < deadline) {
    Ref<AtspiAccessible> node = std::move(stack.back());
    stack.pop_back();
    AtspiStateSet* states = atspi_accessible_get_state_set(node.get());
    const auto has = [states](AtspiStateType state) { return states && atspi_state_set_contains(states, state); };
    const bool focused = has(ATSPI_STATE_FOCUSED);
    const bool manages = has(ATSPI_STATE_MANAGES_DESCENDANTS);
    if (states) g_object_unref(states);
    if (focused && offersText(node.get())) return node;
    if (manages && !focused) continue;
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

// The focused object that offers text in the application's active windows; none when
// nothing there has the focus, or only something without text (a menu, a button).
Ref<AtspiAccessible> searchApplication(AtspiAccessible* app, int walkBudget, Deadline deadline) {
  for (const Ref<AtspiAccessible>& window : activeWindows(app)) {
    std::optional<Ref<AtspiAccessible>> asked = askWindow(window.get());
    Ref<AtspiAccessible> field = asked ? std::move(*asked) : walkForFocus(window.get(), &walkBudget, deadline);
    if (field) return field;
  }
  return {};
}

// The object that had the focus at the last look, when it is in this process and still has it.
Ref<AtspiAccessible> stillFocused(Session& session, std::int32_t pid) {
  AtspiAccessible* known = session.lastFocused();
  // Its interfaces are known from before; only its states are asked afresh.
  if (known && session.processOf(known) == pid && offersText(known) && isFocusedNow(known)) {
    return Ref<AtspiAccessible>::retain(known);
  }
  return {};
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

std::optional<std::string> textBetween(AtspiText* text, std::int64_t start, std::int64_t end) {
  GError* error = nullptr;
  gchar* fetched = atspi_text_get_text(text, static_cast<gint>(start), static_cast<gint>(end), &error);
  if (error || !fetched) {
    g_clear_error(&error);
    g_free(fetched);
    return std::nullopt;
  }
  std::string result(fetched);
  g_free(fetched);
  return result;
}

std::optional<std::string> wholeTextOf(AtspiAccessible* object, std::int64_t maxUnits) {
  Ref<AtspiText> text(atspi_accessible_get_text_iface(object));
  if (!text) return std::nullopt;
  GError* error = nullptr;
  const gint count = atspi_text_get_character_count(text.get(), &error);
  if (error) {
    g_clear_error(&error);
    return std::nullopt;
  }
  if (count <= 0) return std::string();
  return textBetween(text.get(), 0, std::min<std::int64_t>(count, maxUnits));
}

// U+FFFC, where a field's text holds an object of its own (a web editor's line or block).
constexpr std::string_view kObjectMark = "\xEF\xBF\xBC";

// A web editor keeps each line the user started with Return as an object of its own, marked
// in the field's text: the marks at the cursor and beside it (offsets `start` onwards, in
// characters) get their objects' text, each on a line of its own; the others stay marks.
std::string withBlocksAtCursor(AtspiAccessible* field, std::string text, std::int64_t start,
                               std::optional<std::int64_t> cursor, std::int64_t maxUnits) {
  if (text.find(kObjectMark) == std::string::npos || !cursor) return text;
  Ref<AtspiHypertext> hypertext(atspi_accessible_get_hypertext_iface(field));
  if (!hypertext) return text;
  std::string result;
  std::int64_t offset = start;
  for (std::size_t i = 0; i < text.size(); ++offset) {
    const std::size_t length = focused_text::utf8SequenceLength(text, i);
    const std::string_view character(text.data() + i, length);
    i += length;
    if (character != kObjectMark || offset < *cursor - 1 || offset > *cursor + 1) {
      result += character;
      continue;
    }
    GError* error = nullptr;
    const gint index = atspi_hypertext_get_link_index(hypertext.get(), static_cast<gint>(offset), &error);
    Ref<AtspiHyperlink> link(error || index < 0 ? nullptr : atspi_hypertext_get_link(hypertext.get(), index, &error));
    Ref<AtspiAccessible> block(error || !link ? nullptr : atspi_hyperlink_get_object(link.get(), 0, &error));
    g_clear_error(&error);
    const std::optional<std::string> inner = block ? wholeTextOf(block.get(), maxUnits) : std::nullopt;
    result += inner ? "\n" + *inner + "\n" : std::string(character);
  }
  return result;
}

// An office document keeps each paragraph as an object of its own, and the caret's paragraph
// has the focus: its neighbours come along, so that a fix followed by Return (which moves
// the caret into a new paragraph) still shows next to the dictated words.
std::string withNeighbourParagraphs(AtspiAccessible* field, std::string text, std::int64_t maxUnits) {
  GError* error = nullptr;
  if (atspi_accessible_get_role(field, &error) != ATSPI_ROLE_PARAGRAPH || error) {
    g_clear_error(&error);
    return text;
  }
  Ref<AtspiAccessible> parent(atspi_accessible_get_parent(field, &error));
  const gint index = error || !parent ? -1 : atspi_accessible_get_index_in_parent(field, &error);
  if (error || index < 0) {
    g_clear_error(&error);
    return text;
  }
  const auto neighbour = [&](gint at) -> std::string {
    if (at < 0) return {};
    Ref<AtspiAccessible> paragraph(atspi_accessible_get_child_at_index(parent.get(), at, &error));
    g_clear_error(&error);
    const std::optional<std::string> inner = paragraph ? wholeTextOf(paragraph.get(), maxUnits / 4) : std::nullopt;
    return inner ? *inner : std::string();
  };
  return neighbour(index - 1) + "\n" + text + "\n" + neighbour(index + 1);
}

// The text within `maxUnits` of the cursor, in as few messages as the field allows: a field
// that fits is read whole in two (its length, its text), with no question about the cursor;
// a longer one also tells its cursor, and only the window round it is fetched.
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
  std::optional<std::int64_t> cursor;
  focused_text::Range range{0, count};
  if (count > maxUnits) {
    cursor = cursorOf(text.get());
    range = focused_text::window(maxUnits, count, cursor);
  }
  std::optional<std::string> window = textBetween(text.get(), range.location, range.end());
  if (!window) return FocusedText::unavailable();
  if (window->find(kObjectMark) != std::string::npos) {
    if (!cursor) cursor = cursorOf(text.get());
    window = withBlocksAtCursor(object, std::move(*window), range.location, cursor, maxUnits);
  }
  window = withNeighbourParagraphs(object, std::move(*window), maxUnits);
  // Toolkits that count offsets in code points (GTK) can hand back more UTF-16 units than
  // asked for; cut again round the cursor in units. Where offsets are UTF-16 units already
  // (Qt) the text is never longer and comes back as it is.
  if (focused_text::utf16Length(*window) <= maxUnits) return FocusedText::of(std::move(*window));
  if (count <= maxUnits) cursor = cursorOf(text.get());
  std::optional<std::int64_t> cursorInWindow;
  if (cursor) cursorInWindow = focused_text::utf16OffsetOfScalar(*window, *cursor - range.location);
  return FocusedText::of(focused_text::capped(*window, maxUnits, cursorInWindow));
}

// The focused field's reading: a password field is `secure` before anything of its text is
// asked for.
FocusedText readField(AtspiAccessible* field, std::int64_t maxUnits) {
  GError* error = nullptr;
  const AtspiRole role = atspi_accessible_get_role(field, &error);
  if (error) {
    g_clear_error(&error);
    return FocusedText::unavailable();
  }
  if (role == ATSPI_ROLE_PASSWORD_TEXT) return FocusedText::secure();
  return textOf(field, maxUnits);
}

}  // namespace

FocusedText AtspiFocusedTextReader::readNow(const Options& options, std::int32_t pid) {
  Session& session = Session::onQueue();
  if (!session.connected()) return FocusedText::unavailable();
  // No longer grace for applications seen for the first time (libatspi's default gives them
  // 15 s a message): a read must stay bounded whatever the target does.
  const int timeoutMs = std::max(1, static_cast<int>(std::lround(options.messagingTimeout * 1000)));
  atspi_set_timeout(timeoutMs, 0);
  const Deadline searchDeadline =
      std::chrono::steady_clock::now() + kWalkTimeouts * std::chrono::milliseconds(timeoutMs);
  session.dispatchPending();
  FocusedText result = FocusedText::unavailable();
  // Most reads of a watch find the field where the last one did (or where a focus event
  // named it): one message to see that it still has the focus.
  Ref<AtspiAccessible> field = stillFocused(session, pid);
  if (!field) {
    const std::optional<Ref<AtspiAccessible>> app = applicationOnBus(session, pid);
    if (app && !*app) {
      result = FocusedText::inaccessible();
    } else if (app) {
      field = searchApplication(app->get(), options.maxWalkNodes, searchDeadline);
      if (field) session.rememberFocus(field.get());
    }
  }
  if (field) result = readField(field.get(), options.maxUnits);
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
