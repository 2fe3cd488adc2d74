#include <gtest/gtest.h>

#include "system/insertion/PasteboardSnapshot.h"
#include "tests/system/insertion/FakePasteboard.h"

namespace tovik {
namespace {

using testing::FakePasteboard;
using testing::textItem;
using Item = Pasteboard::Item;

constexpr std::int64_t kMiB = 1024 * 1024;

TEST(PasteboardSnapshotTest, TheLimitCountsAllItemsTogetherAndAllowsExactlyItsSize) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> itemSizes;
    bool captured;
  };
  const std::int64_t limit = PasteboardSnapshot::defaultMaxBytes;
  for (const auto& c : std::vector<Case>{{"exactly the limit", {limit}, true},
                                        {"one byte more", {limit + 1}, false},
                                        {"two items of 10 MiB", {10 * kMiB, 10 * kMiB}, false},
                                        {"two items of 8 MiB", {8 * kMiB, 8 * kMiB}, true}}) {
    FakePasteboard board;
    for (auto size : c.itemSizes) board.items.push_back(textItem(std::string(static_cast<std::size_t>(size), 'x')));
    const auto snapshot = PasteboardSnapshot::capture(board, limit);
    EXPECT_EQ(snapshot.has_value(), c.captured) << c.name;
    if (snapshot) {
      EXPECT_EQ(snapshot->byteCount(), limit) << c.name;
    } else {
      EXPECT_EQ(board.dataReads, static_cast<int>(c.itemSizes.size())) << c.name << ": reads up to the item over";
    }
  }
}

TEST(PasteboardSnapshotTest, ReadingStopsOnceOverTheLimitOrWhenAReadStalls) {
  FakePasteboard board;
  board.items = {textItem(std::string(10, 'a')), textItem("b"), textItem("c")};
  EXPECT_FALSE(PasteboardSnapshot::capture(board, 5));
  EXPECT_EQ(board.dataReads, 1) << "the items after the one over the limit are not read";

  board.stallOnData = true;
  EXPECT_FALSE(PasteboardSnapshot::capture(board)) << "a stalled read saves nothing";
}

TEST(PasteboardSnapshotTest, KeepsOrderLeavesOutTypesWithoutDataAndRestoresEveryRepresentation) {
  FakePasteboard board;
  board.items = {Item{{{"text/html", "<b>x</b>"}, {"text/plain", "x"}, {"image/png", "PNG"}}},
                 Item{{{"application/x-gone", "?"}}},
                 Item{{{"text/plain", "second"}, {"application/x-gone", "?"}}}};
  board.typesWithoutData = {{1, "application/x-gone"}, {2, "application/x-gone"}};
  auto snapshot = PasteboardSnapshot::capture(board);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->items, (std::vector<Item>{board.items[0], Item{{{"text/plain", "second"}}}}));
  EXPECT_EQ(snapshot->changeCount, board.changeCount());

  board.userWrites({});
  const auto count = snapshot->restore(board, false);
  EXPECT_EQ(count, board.changeCount()) << "restore returns the count a later comparison uses";
  EXPECT_EQ(board.items, snapshot->items);
}

TEST(PasteboardSnapshotTest, MarkTransientAddsTheMarkerOncePerItem) {
  PasteboardSnapshot snapshot;
  snapshot.items = {textItem("a"), Item{{{"text/plain", "b"}, {PasteboardSnapshot::transientType, ""}}}};
  FakePasteboard board;
  snapshot.restore(board, true);
  EXPECT_EQ(board.items, (std::vector<Item>{Item{{{"text/plain", "a"}, {PasteboardSnapshot::transientType, ""}}},
                                           snapshot.items[1]}));
}

TEST(PasteboardSnapshotTest, AnEmptyPasteboardRestoresToEmpty) {
  FakePasteboard board;
  const auto snapshot = PasteboardSnapshot::capture(board);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->isEmpty());
  board.items = {textItem("later")};
  snapshot->restore(board, true);
  EXPECT_TRUE(board.items.empty());
}

TEST(PasteboardSnapshotTest, DictatedTextIsMarkedAndConcealed) {
  FakePasteboard board;
  const auto count = PasteboardSnapshot::writeTransientText(board, "привет");
  EXPECT_EQ(count, board.changeCount());
  const auto snapshot = PasteboardSnapshot::capture(board);
  ASSERT_TRUE(snapshot);
  EXPECT_TRUE(snapshot->isConcealed());
  ASSERT_EQ(snapshot->items.size(), 1u);
  const auto& entries = snapshot->items[0].entries;
  EXPECT_EQ(entries.at(0), (Pasteboard::Entry{PasteboardSnapshot::plainTextType, "привет"}));
  EXPECT_NE(std::find(entries.begin(), entries.end(), Pasteboard::Entry{PasteboardSnapshot::transientType, ""}),
            entries.end());
  EXPECT_NE(std::find(entries.begin(), entries.end(), Pasteboard::Entry{"x-kde-passwordManagerHint", "secret"}),
            entries.end());

  PasteboardSnapshot hinted{{Item{{{"text/plain", "pw"}, {"x-kde-passwordManagerHint", "secret"}}}}, 0};
  EXPECT_TRUE(hinted.isConcealed());
  PasteboardSnapshot otherHint{{Item{{{"text/plain", "pw"}, {"x-kde-passwordManagerHint", "other"}}}}, 0};
  EXPECT_FALSE(otherHint.isConcealed());
}

}  // namespace
}  // namespace tovik
