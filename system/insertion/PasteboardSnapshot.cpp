#include "system/insertion/PasteboardSnapshot.h"

#include <algorithm>

namespace tovik {

bool PasteboardSnapshot::isConcealed() const {
  for (const auto& item : items) {
    for (const auto& [type, data] : item.entries) {
      if (type == concealedType) return true;
      if (type == passwordHintType && data == passwordHintSecret) return true;
    }
  }
  return false;
}

std::int64_t PasteboardSnapshot::byteCount() const {
  std::int64_t total = 0;
  for (const auto& item : items)
    for (const auto& entry : item.entries) total += static_cast<std::int64_t>(entry.second.size());
  return total;
}

std::optional<PasteboardSnapshot> PasteboardSnapshot::capture(Pasteboard& pasteboard, std::int64_t maxBytes) {
  PasteboardSnapshot snapshot;
  std::int64_t total = 0;
  const std::size_t count = pasteboard.itemCount();
  for (std::size_t i = 0; i < count; ++i) {
    auto types = pasteboard.types(i);
    if (types.stalled) return std::nullopt;
    Pasteboard::Item item;
    for (const auto& type : types.types) {
      auto read = pasteboard.data(i, type);
      if (read.stalled) return std::nullopt;
      if (!read.present) continue;
      total += static_cast<std::int64_t>(read.bytes.size());
      if (total > maxBytes) return std::nullopt;
      item.entries.emplace_back(type, std::move(read.bytes));
    }
    if (!item.entries.empty()) snapshot.items.push_back(std::move(item));
  }
  snapshot.changeCount = pasteboard.changeCount();
  return snapshot;
}

std::int64_t PasteboardSnapshot::restore(Pasteboard& pasteboard, bool markTransient) const {
  if (items.empty()) return pasteboard.clearContents();
  std::vector<Pasteboard::Item> out = items;
  if (markTransient) {
    for (auto& item : out) {
      const bool marked = std::any_of(item.entries.begin(), item.entries.end(),
                                      [](const Pasteboard::Entry& e) { return e.first == transientType; });
      if (!marked) item.entries.emplace_back(transientType, std::string());
    }
  }
  return pasteboard.writeItems(std::move(out));
}

std::int64_t PasteboardSnapshot::writeTransientText(Pasteboard& pasteboard, const std::string& text) {
  Pasteboard::Item item;
  item.entries = {{plainTextType, text},
                  {transientType, std::string()},
                  {concealedType, std::string()},
                  {passwordHintType, passwordHintSecret}};
  return pasteboard.writeItems({std::move(item)});
}

}  // namespace tovik
