#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "system/insertion/Pasteboard.h"

namespace tovik {

// A saved copy of the pasteboard's contents, and the one write of dictated text.
struct PasteboardSnapshot {
  static constexpr std::int64_t defaultMaxBytes = 16777216;
  // Clipboard managers leave contents with the transient marker out of their history and
  // treat contents with the concealed marker (or KDE's password-manager hint) as secret.
  static constexpr const char* transientType = "org.nspasteboard.TransientType";
  static constexpr const char* concealedType = "org.nspasteboard.ConcealedType";
  static constexpr const char* passwordHintType = "x-kde-passwordManagerHint";
  static constexpr const char* passwordHintSecret = "secret";
  static constexpr const char* plainTextType = "text/plain";

  std::vector<Pasteboard::Item> items;
  std::int64_t changeCount = 0;

  bool isEmpty() const { return items.empty(); }
  bool isConcealed() const;
  std::int64_t byteCount() const;

  // Nothing when the contents pass `maxBytes` in total (exactly `maxBytes` is kept) or a read
  // stalls; reading stops there. Types without data and items without entries are left out.
  static std::optional<PasteboardSnapshot> capture(Pasteboard& pasteboard, std::int64_t maxBytes);
  static std::optional<PasteboardSnapshot> capture(Pasteboard& pasteboard) {
    return capture(pasteboard, std::numeric_limits<std::int64_t>::max());
  }

  // Replaces the contents with the snapshot (an empty snapshot clears them); with
  // `markTransient` every item without the transient marker gets it, after its own entries.
  std::int64_t restore(Pasteboard& pasteboard, bool markTransient) const;

  // Replaces the contents with `text` carrying the transient and concealed markers and the
  // password-manager hint; returns the change count after the write.
  static std::int64_t writeTransientText(Pasteboard& pasteboard, const std::string& text);
};

}  // namespace tovik
