/*
 * Checks the cache of icon bitmaps meant to sit within text. A request is turned into a key of
 * name and size; the first request for a key calls the renderer handed to the cache, and later
 * ones return the stored image. Images are compared by QImage's cacheKey, which is equal for
 * copies sharing the same data, so a second render with identical pixels would still be noticed.
 * The masks are black on clear, and tintIconMask gives them the colour of the text.
 */
#include "app/ui/InlineIconCache.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "app/ui/TovikIcon.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::ui {
namespace {

using tovik::testing::colorNear;
using tovik::testing::pixelAt;

TEST(InlineIconCacheTest, KeysUseTheShortestRoundTripDecimalWithAFractionForWholeSizes) {
  EXPECT_EQ(inlineIconKey(TovikIconName::gear, 14), "gear@14.0");
  EXPECT_EQ(inlineIconKey(TovikIconName::gear, 12.5), "gear@12.5");
  EXPECT_EQ(inlineIconKey(TovikIconName::fnKey, 0.1), "fnKey@0.1");
  // This is the next double above 13. Its key differs from that of 13, so two sizes share an entry
  // only when they are equal.
  EXPECT_EQ(inlineIconKey(TovikIconName::mic, 13.000000000000002), "mic@13.000000000000002");
  // A number written with an exponent gets no added ".0".
  EXPECT_EQ(inlineIconKey(TovikIconName::mic, 1e21), "mic@1e+21");
}

// The real renderer, counted.
struct CountingRenderer {
  // The counter is kept by pointer, so a copy of this renderer still writes to the test's own
  // vector.
  std::vector<double>* sizes;
  QImage operator()(TovikIconName name, double size) const {
    sizes->push_back(size);
    return renderInlineIconMask(name, size);
  }
};

TEST(InlineIconCacheTest, RendersOncePerNameAndSize) {
  std::vector<double> rendered;
  InlineIconCache cache(CountingRenderer{&rendered});
  const QImage first = cache.mask(TovikIconName::fnKey, 12);
  const QImage again = cache.mask(TovikIconName::fnKey, 12);
  EXPECT_EQ(rendered, std::vector<double>{12});
  EXPECT_EQ(first.cacheKey(), again.cacheKey()) << "the same image comes back";
  cache.mask(TovikIconName::fnKey, 12.5);
  cache.mask(TovikIconName::gear, 12);
  // The second 12 belongs to gear: the same size under another name is a separate entry.
  EXPECT_EQ(rendered, (std::vector<double>{12, 12.5, 12})) << "12 and 12.5 are two keys";
}

TEST(InlineIconCacheTest, TheIconViewsInlineMasksComeFromTheSharedCache) {
  const QImage first = TovikIcon::inlineMask(TovikIconName::gear, 14);
  // Masks hold two pixels per point, so 14 points give 28 pixels.
  EXPECT_EQ(first.size(), QSize(28, 28));
  EXPECT_EQ(TovikIcon::inlineMask(TovikIconName::gear, 14).cacheKey(), first.cacheKey());
  EXPECT_EQ(InlineIconCache::shared().mask(TovikIconName::gear, 14).cacheKey(), first.cacheKey());
  EXPECT_NE(TovikIcon::inlineMask(TovikIconName::gear, 14.5).cacheKey(), first.cacheKey());
}

TEST(InlineIconCacheTest, TheMaskIsTheBlackIconAtScaleTwoAndTakesTheTextColour) {
  const QImage mask = renderInlineIconMask(TovikIconName::info, 14);
  ASSERT_FALSE(mask.isNull());
  EXPECT_EQ(mask.size(), QSize(28, 28));
  EXPECT_EQ(mask.devicePixelRatio(), 2);
  tovik::testing::saveForReview(mask);
  // info's dot at (12, 8) of the box, scaled by 14 / 24.
  const QPointF dot(12 * 14.0 / 24, 8 * 14.0 / 24);
  // The dot is only 1.8 × 14 / 24 = 1.05 points wide, about two pixels, so softened edges call for
  // a wide tolerance.
  EXPECT_TRUE(colorNear(pixelAt(mask, dot), QColor(0, 0, 0, 255), 60));
  EXPECT_EQ(pixelAt(mask, {1, 1}).alpha(), 0);
  const QImage tinted = tintIconMask(mask, QColor(0xC9, 0x59, 0x4C));
  EXPECT_EQ(tinted.size(), mask.size());
  // Tinting replaces the colour and keeps the coverage, so edges stay as smooth as in the mask.
  EXPECT_EQ(pixelAt(tinted, dot).alpha(), pixelAt(mask, dot).alpha());
  EXPECT_TRUE(colorNear(pixelAt(tinted, dot), QColor(0xC9, 0x59, 0x4C), 60));
  EXPECT_EQ(pixelAt(tinted, {1, 1}).alpha(), 0);
}

TEST(InlineIconCacheTest, AFailedRenderCachesAnEmptyImageOfThatSize) {
  int calls = 0;
  // A null image is how a renderer reports failure. The cache answers with a clear image of the
  // expected 28 × 28 pixels instead, so callers still get the right size.
  InlineIconCache cache([&](TovikIconName, double) {
    ++calls;
    return QImage();
  });
  const QImage empty = cache.mask(TovikIconName::gear, 14);
  EXPECT_EQ(empty.size(), QSize(28, 28));
  EXPECT_EQ(empty.pixelColor(14, 14).alpha(), 0);
  cache.mask(TovikIconName::gear, 14);
  EXPECT_EQ(calls, 1) << "the failure is cached too";
  // The renderer itself returns null for a size it cannot draw; supplying the blank replacement is
  // the cache's part.
  EXPECT_TRUE(renderInlineIconMask(TovikIconName::gear, -3).isNull());
  EXPECT_TRUE(renderInlineIconMask(TovikIconName::gear, std::numeric_limits<double>::quiet_NaN()).isNull());
}

}  // namespace
}  // namespace tovik::ui
