/*
 * Checks how the pasteboard is saved before a paste and put back afterwards. Capture reads a fake
 * board under a byte limit and gives a snapshot or nothing; restore writes the snapshot back,
 * optionally marked transient. The later tests cover images offered in many formats, where the
 * owner's own formats must be saved but conversions may be left out and are then named in the
 * snapshot.
 */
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
  // The default limit is 16 MiB, so two items of 8 MiB fill it exactly and still pass, while 10 +
  // 10 MiB go over with the second item.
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
      // A payload's size is known only after it is read, so the item that breaks the limit is
      // counted as read.
      EXPECT_EQ(board.dataReads, static_cast<int>(c.itemSizes.size())) << c.name << ": reads up to the item over";
    }
  }
}

TEST(PasteboardSnapshotTest, ReadingStopsOnceOverTheLimitOrWhenAReadStalls) {
  FakePasteboard board;
  // The first item's 10 bytes are already over the limit of 5, so capture must give up after one
  // read.
  board.items = {textItem(std::string(10, 'a')), textItem("b"), textItem("c")};
  EXPECT_FALSE(PasteboardSnapshot::capture(board, 5));
  EXPECT_EQ(board.dataReads, 1) << "the items after the one over the limit are not read";

  board.stallOnData = true;
  EXPECT_FALSE(PasteboardSnapshot::capture(board)) << "a stalled read saves nothing";
}

TEST(PasteboardSnapshotTest, KeepsOrderLeavesOutTypesWithoutDataAndRestoresEveryRepresentation) {
  FakePasteboard board;
  // Data is missing for the second item's one type and for one of the third's two. The second item
  // therefore vanishes from the snapshot and the third keeps its plain text.
  board.items = {Item{{{"text/html", "<b>x</b>"}, {"text/plain", "x"}, {"image/png", "PNG"}}},
                 Item{{{"application/x-gone", "?"}}},
                 Item{{{"text/plain", "second"}, {"application/x-gone", "?"}}}};
  board.typesWithoutData = {{1, "application/x-gone"}, {2, "application/x-gone"}};
  auto snapshot = PasteboardSnapshot::capture(board);
  ASSERT_TRUE(snapshot);
  EXPECT_EQ(snapshot->items, (std::vector<Item>{board.items[0], Item{{{"text/plain", "second"}}}}));
  EXPECT_EQ(snapshot->changeCount, board.changeCount());

  // Emptying the board first makes sure that the items compared below came from the restore.
  board.userWrites({});
  const auto count = snapshot->restore(board, false);
  EXPECT_EQ(count, board.changeCount()) << "restore returns the count a later comparison uses";
  EXPECT_EQ(board.items, snapshot->items);
}

TEST(PasteboardSnapshotTest, MarkTransientAddsTheMarkerOncePerItem) {
  PasteboardSnapshot snapshot;
  // The second item already carries the marker and must come back unchanged, without a second one.
  snapshot.items = {textItem("a"), Item{{{"text/plain", "b"}, {PasteboardSnapshot::transientType, ""}}}};
  FakePasteboard board;
  snapshot.restore(board, true);
  EXPECT_EQ(board.items, (std::vector<Item>{Item{{{"text/plain", "a"}, {PasteboardSnapshot::transientType, ""}}},
                                           snapshot.items[1]}));
}

TEST(PasteboardSnapshotTest, AnEmptyPasteboardRestoresToEmpty) {
  FakePasteboard board;
  // An empty board gives an empty snapshot, not a missing one: a missing snapshot means that the
  // contents could not be saved.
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
  // Read back through capture, so the same check that protects a password manager's contents also
  // recognises dictated text.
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

  // The hint's value counts, not just its presence: "secret" conceals the item and "other" does
  // not.
  PasteboardSnapshot hinted{{Item{{{"text/plain", "pw"}, {"x-kde-passwordManagerHint", "secret"}}}}, 0};
  EXPECT_TRUE(hinted.isConcealed());
  PasteboardSnapshot otherHint{{Item{{{"text/plain", "pw"}, {"x-kde-passwordManagerHint", "other"}}}}, 0};
  EXPECT_FALSE(otherHint.isConcealed());
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

// Sizes shrunk to a limit of 100 bytes; the shapes are what the toolkits offer for a copied
// image (the types in their order, the payloads as seen on this desktop).
TEST(PasteboardSnapshotTest, AnImageSavesEachDistinctPayloadOnceAndTheOwnersFormatFirst) {
  const std::string png(30, 'p'), jpeg(10, 'j'), bmp(40, 'b'), tiff(12, 't');
  struct Case {
    const char* name;
    Item offered;
    std::vector<std::string> kept;  // types, in order
    int reads;
    std::int64_t bytes;
    std::vector<std::string> leftOut = {};  // over the limit
  };
  // Equal payloads count once against the limit. The GTK image is 30 + 10 + 40 + 12 = 92 bytes and
  // fits, where three separate BMPs would make 172. In the Qt case 60 + 59 = 119 is over, so
  // reading stops there: the 10-byte JPEG would have fitted but is not tried. In the last case the
  // PNG is taken ahead of the BMP offered before it: 5 + 1 + 90 = 96 fits.
  const std::vector<Case> cases{
      // GTK 3: every pixbuf format; one BMP under three names, icons it cannot write (empty).
      {"GTK 3 screenshot",
       Item{{{"image/png", png}, {"image/jpeg", jpeg}, {"image/bmp", bmp}, {"image/x-bmp", bmp},
             {"image/x-MS-bmp", bmp}, {"image/x-icon", ""}, {"image/ico", ""}, {"image/tiff", tiff}}},
       {"image/png", "image/jpeg", "image/bmp", "image/x-bmp", "image/x-MS-bmp", "image/x-icon", "image/ico",
        "image/tiff"},
       8, 30 + 10 + 40 + 12},
      // Qt: its own image (PNG) under two names, then every format Qt writes.
      {"Qt image", Item{{{"application/x-qt-image", std::string(60, 'q')}, {"image/png", std::string(60, 'q')},
                         {"image/bmp", std::string(59, 'b')}, {"image/jpeg", jpeg}, {"PIXMAP", bmp}}},
       {"application/x-qt-image", "image/png"}, 3, 60, {"image/bmp", "image/jpeg", "PIXMAP"}},
      // Text and markup beside an image are the owner's own, whatever the image costs.
      {"rich text with a picture", Item{{{"text/html", "<img>"}, {"text/plain", "x"}, {"image/bmp", std::string(96, 'b')},
                                         {"image/png", std::string(90, 'p')}}},
       {"text/html", "text/plain", "image/png"}, 4, 5 + 1 + 90, {"image/bmp"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakePasteboard board;
    board.items = {c.offered};
    const auto snapshot = PasteboardSnapshot::capture(board, 100);
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->items.size(), 1u);
    // The kept types are compared in order, since a program pasting later may take the first one
    // it can use.
    std::vector<std::string> kept;
    for (const auto& [type, data] : snapshot->items[0].entries) {
      kept.push_back(type);
      const auto original = std::find_if(c.offered.entries.begin(), c.offered.entries.end(),
                                         [&](const Pasteboard::Entry& e) { return e.first == type; });
      EXPECT_EQ(data.str(), original->second.str()) << type << " comes back byte for byte";
    }
    EXPECT_EQ(kept, c.kept);
    EXPECT_EQ(board.dataReads, c.reads) << "conversions past the first that does not fit are never read";
    EXPECT_EQ(snapshot->byteCount(), c.bytes);
    EXPECT_EQ(snapshot->leftOut, c.leftOut) << "what a restore will lack";
    EXPECT_EQ(snapshot->leftOutBecause, c.leftOut.empty() ? PasteboardSnapshot::Shortfall::none
                                                          : PasteboardSnapshot::Shortfall::overLimit);
  }
}

// Sharing keeps one image offered under several names from taking its memory several times over,
// both in the snapshot and on the board after a restore.
TEST(PasteboardSnapshotTest, EqualPayloadsShareOneStorageAlsoWhenRestored) {
  FakePasteboard board;
  const std::string bmp(40, 'b');
  board.items = {Item{{{"image/bmp", bmp}, {"image/x-bmp", bmp}, {"image/png", "p"}}}};
  const auto snapshot = PasteboardSnapshot::capture(board, 100);
  ASSERT_TRUE(snapshot);
  const auto& entries = snapshot->items.at(0).entries;
  EXPECT_TRUE(entries[0].second.sharesStorageWith(entries[1].second));
  EXPECT_FALSE(entries[0].second.sharesStorageWith(entries[2].second));
  board.userWrites({});
  snapshot->restore(board, false);
  EXPECT_TRUE(board.items.at(0).entries[0].second.sharesStorageWith(board.items.at(0).entries[1].second));
}

TEST(PasteboardSnapshotTest, OwnFormatsThatDoNotFitOrStallSaveNothingConversionsThatStallAreLeftOut) {
  using Shortfall = PasteboardSnapshot::Shortfall;
  FakePasteboard board;
  // The PNG is one byte over the limit of 100. As the owner's own image it can't be left out, so
  // the small BMP beside it doesn't save the capture.
  board.items = {Item{{{"image/png", std::string(101, 'p')}, {"image/bmp", "b"}}}};
  Shortfall why = Shortfall::none;
  EXPECT_FALSE(PasteboardSnapshot::capture(board, 100, &why)) << "the owner's own image alone is over the limit";
  EXPECT_EQ(why, Shortfall::overLimit);

  // The icon comes before the TIFF in the offer, so it is read and kept. The TIFF stalls and ends
  // the reading of conversions, which also costs the BMP behind it, though that one would have
  // answered.
  board.items = {Item{{{"text/plain", "x"}, {"image/x-icon", "i"}, {"image/png", "p"}, {"image/tiff", "t"},
                       {"image/x-bmp", "b"}}}};
  board.stallingTypes = {"image/tiff"};
  const auto saved = PasteboardSnapshot::capture(board, 100);
  ASSERT_TRUE(saved) << "a conversion that stalls costs only the conversions";
  EXPECT_EQ(saved->items, (std::vector<Item>{Item{{{"text/plain", "x"}, {"image/x-icon", "i"}, {"image/png", "p"}}}}));
  EXPECT_EQ(saved->leftOut, (std::vector<std::string>{"image/tiff", "image/x-bmp"}))
      << "the one that stalled and those after it, unread";
  EXPECT_EQ(saved->leftOutBecause, Shortfall::stalled);

  // This replaces the stalling TIFF, so the same offer now fails on its plain text.
  board.stallingTypes = {"text/plain"};
  EXPECT_FALSE(PasteboardSnapshot::capture(board, 100, &why)) << "an own format that stalls: nothing";
  EXPECT_EQ(why, Shortfall::stalled);
}

}  // namespace
}  // namespace tovik
