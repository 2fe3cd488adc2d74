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

  // Why contents, or some of their image conversions, were not saved.
  enum class Shortfall { none, overLimit, stalled };

  std::vector<Pasteboard::Item> items;
  std::int64_t changeCount = 0;
  // The image conversions not saved, in the owner's order, and why: a restore lacks them.
  std::vector<std::string> leftOut = {};
  Shortfall leftOutBecause = Shortfall::none;

  bool isEmpty() const { return items.empty(); }
  bool isConcealed() const;
  // The bytes held: a payload that several types share counts once.
  std::int64_t byteCount() const;

  // Every type's data, in the owner's order; types without data and items without entries are
  // left out. A payload that equals one read before is shared with it and counts once.
  // The owner's own formats come first: every type that is not an image, and one image
  // type (PNG when offered, else the first listed). The other image types are what the owner
  // converts that image into on request: they are read afterwards, and from the first one
  // that would pass `maxBytes`, or whose read stalls, on they are left out (`leftOut`).
  // Nothing when the own formats alone pass `maxBytes` (exactly `maxBytes` is kept) or one of
  // their reads stalls: the contents cannot be saved whole, reading stops there, and `unsaved`
  // (when given) says why.
  static std::optional<PasteboardSnapshot> capture(Pasteboard& pasteboard, std::int64_t maxBytes,
                                                   Shortfall* unsaved = nullptr);
  static std::optional<PasteboardSnapshot> capture(Pasteboard& pasteboard) {
    return capture(pasteboard, std::numeric_limits<std::int64_t>::max());
  }

  // Replaces the contents with the snapshot (an empty snapshot clears them); with
  // `markTransient` every item without the transient marker gets it, after its own entries.
  std::int64_t restore(Pasteboard& pasteboard, bool markTransient) const;

  // "a read stalled", "over N bytes": for the log.
  static std::string describe(Shortfall shortfall, std::int64_t maxBytes);

  // Replaces the contents with `text` carrying the transient and concealed markers and the
  // password-manager hint; returns the change count after the write.
  static std::int64_t writeTransientText(Pasteboard& pasteboard, const std::string& text);
};

}  // namespace tovik
