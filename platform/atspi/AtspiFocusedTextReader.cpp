#include "platform/atspi/AtspiFocusedTextReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/atspi/AtspiFocus.h"
#include "platform/atspi/AtspiSession.h"
#include "system/correction/FocusedTextWindow.h"

namespace tovik::atspi {

namespace {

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
