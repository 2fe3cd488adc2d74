#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/async/Clock.h"
#include "system/insertion/Pasteboard.h"

namespace tovik::testing {

// An in-memory pasteboard that logs every write with the time it happened.
class FakePasteboard final : public Pasteboard {
 public:
  struct Write {
    double at;
    std::vector<Item> items;
  };

  // The clock is borrowed and may be null; writes are then logged at time 0.
  explicit FakePasteboard(const Clock* clock = nullptr) : clock_(clock) {}

  std::vector<Item> items;
  std::set<std::pair<std::size_t, std::string>> typesWithoutData;  // listed, but no data
  bool stallOnData = false;
  std::set<std::string> stallingTypes;  // reads of these stall
  int dataReads = 0;
  std::vector<Write> writes;

  // Another program writes (the user copies).
  void userWrites(std::vector<Item> newItems) {
    items = std::move(newItems);
    ++count_;
  }
  // The paste target fetches the text.
  void fetch() { ++requests_; }

  std::int64_t changeCount() const override { return count_; }
  std::size_t itemCount() override { return items.size(); }
  TypesRead types(std::size_t item) override {
    TypesRead read;
    for (const auto& e : items.at(item).entries) read.types.push_back(e.first);
    return read;
  }
  DataRead data(std::size_t item, const std::string& type) override {
    ++dataReads;
    // The stall comes before the look at the items, and the read is already counted, so dataReads
    // includes reads that gave nothing.
    if (stallOnData || stallingTypes.contains(type)) return {false, {}, true};
    if (typesWithoutData.contains({item, type})) return {};
    for (const auto& e : items.at(item).entries)
      if (e.first == type) return {true, e.second.str(), false};
    return {};
  }
  // Clearing goes through writeItems, so it is logged as a write of no items and raises the count.
  std::int64_t clearContents() override { return writeItems({}); }
  std::int64_t writeItems(std::vector<Item> newItems) override {
    items = std::move(newItems);
    writes.push_back({clock_ ? clock_->continuous() : 0.0, items});
    return ++count_;
  }
  std::uint64_t dataRequests() const override { return requests_; }

 private:
  const Clock* clock_;
  std::int64_t count_ = 1;
  std::uint64_t requests_ = 0;
};

inline Pasteboard::Item textItem(std::string text, std::string type = "text/plain") {
  return Pasteboard::Item{{{std::move(type), std::move(text)}}};
}

}  // namespace tovik::testing
