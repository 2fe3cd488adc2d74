/*
 * Saves a pasteboard's contents within a byte limit, writes them back later, and writes dictated
 * text marked as transient and secret. A capture reads each item in two passes, first the formats
 * that must be saved and then the image conversions that may be dropped, and puts the kept entries
 * back into the owner's order. Equal payloads within an item share storage, which both the limit
 * and the later byte count rely on.
 */
#include "system/insertion/PasteboardSnapshot.h"

#include <algorithm>
#include <string>

namespace tovik {

// The concealed marker counts by its presence, whatever its data; the password hint counts only
// when its data is the expected word.
bool PasteboardSnapshot::isConcealed() const {
  for (const auto& item : items) {
    for (const auto& [type, data] : item.entries) {
      if (type == concealedType) return true;
      if (type == passwordHintType && data.str() == passwordHintSecret) return true;
    }
  }
  return false;
}

std::int64_t PasteboardSnapshot::byteCount() const {
  std::int64_t total = 0;
  // Compares storage, not content, so no bytes are read: three types sharing one 1000-byte payload
  // add 1000, but equal payloads held separately add up. The pointers stay valid because the items
  // do not change here.
  std::vector<const SharedBytes*> counted;
  for (const auto& item : items) {
    for (const auto& entry : item.entries) {
      const SharedBytes& data = entry.second;
      const bool seen = std::any_of(counted.begin(), counted.end(),
                                    [&](const SharedBytes* other) { return other->sharesStorageWith(data); });
      if (seen) continue;
      counted.push_back(&data);
      total += static_cast<std::int64_t>(data.size());
    }
  }
  return total;
}

namespace {

bool isImageType(const std::string& type) {
  return type.rfind("image/", 0) == 0 || type == "application/x-qt-image" || type == "PIXMAP" || type == "BITMAP";
}

// The image format taken for the owner's own: toolkits hold a copied image decoded and offer
// every encoding they can write, PNG among them (lossless, compact, read by every toolkit).
std::string ownImageType(const std::vector<std::string>& types) {
  // PNG wins wherever it stands in the list. Without any image type the result is empty, which
  // does no harm, as only image types are ever compared with it.
  if (std::find(types.begin(), types.end(), "image/png") != types.end()) return "image/png";
  const auto first = std::find_if(types.begin(), types.end(), isImageType);
  return first != types.end() ? *first : std::string();
}

// One item's reading: the entries kept so far with their place in the owner's list, and the
// distinct bytes they hold.
struct ItemReading {
  std::vector<std::pair<std::size_t, Pasteboard::Entry>> kept;
  std::int64_t bytes = 0;

  // The kept payload equal to `data`, if any, so that both types share it.
  const SharedBytes* same(const std::string& data) const {
    // Comparing sizes first spares a full comparison for most payloads. The pointer leads into the
    // kept list, so it must be used before that list grows.
    for (const auto& [index, entry] : kept)
      if (entry.second.size() == data.size() && entry.second.str() == data) return &entry.second;
    return nullptr;
  }
};

}  // namespace

std::optional<PasteboardSnapshot> PasteboardSnapshot::capture(Pasteboard& pasteboard, std::int64_t maxBytes,
                                                             Shortfall* unsaved) {
  auto fail = [unsaved](Shortfall why) -> std::optional<PasteboardSnapshot> {
    if (unsaved) *unsaved = why;
    return std::nullopt;
  };
  PasteboardSnapshot snapshot;
  // Runs across all items, so the limit holds for the whole pasteboard, while payloads are matched
  // only within one item.
  std::int64_t total = 0;
  const std::size_t count = pasteboard.itemCount();
  for (std::size_t i = 0; i < count; ++i) {
    auto types = pasteboard.types(i);
    if (types.stalled) return fail(Shortfall::stalled);
    const std::string ownImage = ownImageType(types.types);
    auto isConversion = [&](const std::string& type) { return isImageType(type) && type != ownImage; };
    ItemReading reading;
    // Own formats: all of them, or nothing.
    for (std::size_t t = 0; t < types.types.size(); ++t) {
      const std::string& type = types.types[t];
      if (isConversion(type)) continue;
      auto read = pasteboard.data(i, type);
      if (read.stalled) return fail(Shortfall::stalled);
      if (!read.present) continue;
      // Looked up before the total grows, so a repeated payload is kept even when the limit is
      // already reached. The new entry copies the shared handle before the list can reallocate.
      if (const SharedBytes* same = reading.same(read.bytes)) {
        reading.kept.emplace_back(t, Pasteboard::Entry{type, *same});
        continue;
      }
      total += static_cast<std::int64_t>(read.bytes.size());
      // With a limit of 100, own formats of 60 and 40 bytes pass; one more distinct byte abandons
      // the whole capture.
      if (total > maxBytes) return fail(Shortfall::overLimit);
      reading.kept.emplace_back(t, Pasteboard::Entry{type, SharedBytes(std::move(read.bytes))});
    }
    // Conversions, while they fit and answer; from the first that does not on, none.
    bool stopped = false;
    for (std::size_t t = 0; t < types.types.size(); ++t) {
      const std::string& type = types.types[t];
      if (!isConversion(type)) continue;
      // The remaining conversions of this item are listed without being read, so an owner that
      // stalled is not asked for them. The next item starts afresh.
      if (stopped) {
        snapshot.leftOut.push_back(type);
        continue;
      }
      auto read = pasteboard.data(i, type);
      const bool fits = total + static_cast<std::int64_t>(read.bytes.size()) <= maxBytes;
      const SharedBytes* same = read.present && !read.stalled ? reading.same(read.bytes) : nullptr;
      // At 90 of 100 bytes a new 10-byte conversion fits and an 11-byte one stops the pass, even
      // if a smaller one follows. A payload already kept never stops it, since it adds nothing.
      if (read.stalled || (read.present && !same && !fits)) {
        stopped = true;
        snapshot.leftOutBecause = read.stalled ? Shortfall::stalled : Shortfall::overLimit;
        snapshot.leftOut.push_back(type);
        continue;
      }
      if (!read.present) continue;
      if (same) {
        reading.kept.emplace_back(t, Pasteboard::Entry{type, *same});
        continue;
      }
      total += static_cast<std::int64_t>(read.bytes.size());
      reading.kept.emplace_back(t, Pasteboard::Entry{type, SharedBytes(std::move(read.bytes))});
    }
    // The two passes leave conversions behind the own formats. For image/bmp, text/plain,
    // image/png the kept places are 1, 2, 0, and sorting restores 0, 1, 2. Places are unique, so
    // there are no ties.
    std::sort(reading.kept.begin(), reading.kept.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    Pasteboard::Item item;
    for (auto& [index, entry] : reading.kept) item.entries.push_back(std::move(entry));
    if (!item.entries.empty()) snapshot.items.push_back(std::move(item));
  }
  snapshot.changeCount = pasteboard.changeCount();
  return snapshot;
}

std::string PasteboardSnapshot::describe(Shortfall shortfall, std::int64_t maxBytes) {
  switch (shortfall) {
    case Shortfall::none: return "saved whole";
    case Shortfall::overLimit: return "over " + std::to_string(maxBytes) + " bytes";
    case Shortfall::stalled: return "a read stalled";
  }
  return {};
}

std::int64_t PasteboardSnapshot::restore(Pasteboard& pasteboard, bool markTransient) const {
  if (items.empty()) return pasteboard.clearContents();
  // The snapshot stays unchanged and can be restored again; the copy duplicates type names and
  // lists but shares the payload bytes.
  std::vector<Pasteboard::Item> out = items;
  if (markTransient) {
    for (auto& item : out) {
      const bool marked = std::any_of(item.entries.begin(), item.entries.end(),
                                      [](const Pasteboard::Entry& e) { return e.first == transientType; });
      if (!marked) item.entries.emplace_back(transientType, SharedBytes());
    }
  }
  return pasteboard.writeItems(std::move(out));
}

std::int64_t PasteboardSnapshot::writeTransientText(Pasteboard& pasteboard, const std::string& text) {
  Pasteboard::Item item;
  // The first two markers work by presence and carry no data, while the hint needs its value. A
  // snapshot captured from this write therefore reports itself as concealed.
  item.entries = {{plainTextType, text},
                  {transientType, std::string()},
                  {concealedType, std::string()},
                  {passwordHintType, passwordHintSecret}};
  return pasteboard.writeItems({std::move(item)});
}

}  // namespace tovik
