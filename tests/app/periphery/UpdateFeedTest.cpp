/*
 * Checks how the update feed becomes an offer: parse() turns RSS text into items,
 * compareVersions() orders two version strings, and newestAfter() picks the item to offer. An
 * unusable item is dropped quietly and the rest are kept, while a document that is not a feed at
 * all throws. Documents are built as strings, so nothing is fetched.
 */
#include <gtest/gtest.h>

#include "app/periphery/UpdateFeed.h"
#include "core/error/ErrorCode.h"

namespace tovik::app {
namespace {

// Declares the sparkle prefix that the items use. The items are pasted in unchecked, so a test can
// also pass broken markup.
std::string feed(const std::string& items) {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><title>Tovik</title><link>https://tovik.app</link>)" +
         items + "</channel></rss>";
}

// The first item has its versions in elements, the second as attributes of the enclosure, and the
// third has no display version, so its "41.2" serves as both. The page is the link, with spaces
// trimmed, and not the enclosure's url.
TEST(UpdateFeedTest, ItemsCarryVersionDisplayVersionAndDownloadPageFromElementsOrTheEnclosure) {
  const std::string document = feed(R"(
    <item><title>Tovik 1.4</title><sparkle:version>43</sparkle:version>
      <sparkle:shortVersionString>1.4</sparkle:shortVersionString><link> https://tovik.app/download/1.4 </link></item>
    <item><title>Tovik 1.3</title><link>https://tovik.app/download/1.3</link>
      <enclosure url="https://tovik.app/Tovik-1.3.AppImage" sparkle:version="42" sparkle:shortVersionString="1.3"
                 length="1" type="application/octet-stream"/></item>
    <item><title>no display version</title><sparkle:version>41.2</sparkle:version><link>https://tovik.app/41</link></item>)");
  const std::vector<UpdateItem> items = UpdateFeed::parse(document);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], (UpdateItem{"43", "1.4", "https://tovik.app/download/1.4"}));
  EXPECT_EQ(items[1], (UpdateItem{"42", "1.3", "https://tovik.app/download/1.3"}));
  EXPECT_EQ(items[2], (UpdateItem{"41.2", "41.2", "https://tovik.app/41"}));
}

// Each item but the last breaks one rule: plain http, no host, a scheme that is no web page, no
// link at all, a version that is not numeric, and a version element outside the sparkle namespace.
// The last shows that the case of the scheme does not matter.
TEST(UpdateFeedTest, ItemsWithoutAnHttpsPageOrAUsableVersionAreLeftOut) {
  const std::string document = feed(R"(
    <item><sparkle:version>50</sparkle:version><link>http://tovik.app/download</link></item>
    <item><sparkle:version>51</sparkle:version><link>https:///no-host</link></item>
    <item><sparkle:version>52</sparkle:version><link>javascript:alert(1)</link></item>
    <item><sparkle:version>52</sparkle:version></item>
    <item><sparkle:version>1.0-beta</sparkle:version><link>https://tovik.app/beta</link></item>
    <item><version>53</version><link>https://tovik.app/no-namespace</link></item>
    <item><sparkle:version>44</sparkle:version><link>HTTPS://tovik.app/ok</link></item>)");
  const std::vector<UpdateItem> items = UpdateFeed::parse(document);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].version, "44");
}

TEST(UpdateFeedTest, ADocumentThatIsNotAnRssChannelIsMalformed) {
  for (const std::string& document :
       {std::string(""), std::string("not xml"), std::string("<feed><entry/></feed>"), std::string("<rss version=\"2.0\"/>"),
        feed("<item><sparkle:version>1</sparkle:version>"),  // unclosed
        feed("") + "<trailing/>", std::string("<rss><channel></channel></rss><!-- fine -->x")}) {
    SCOPED_TRACE(document);
    try {
      UpdateFeed::parse(document);
      // Reached only when parse() returns, since a document that is accepted would otherwise pass
      // unnoticed.
      ADD_FAILURE() << "parsed";
    } catch (const UpdateFeedError& error) {
      EXPECT_EQ(ErrorCode::code(error), "UpdateFeedError.malformedFeed");
    }
  }
  EXPECT_TRUE(UpdateFeed::parse(feed("")).empty()) << "an empty channel is a feed without releases";
}

TEST(UpdateFeedTest, VersionsCompareNumericallyPartByPart) {
  struct Case {
    const char* left;
    const char* right;
    std::optional<int> order;
  };
  // Parts compare as numbers: 1.10 beats 1.9 because 10 > 9, though as text it would come first. A
  // missing part counts as 0, so 1.2 equals 1.2.0, and leading zeros do not matter, so 010 beats
  // 9. An empty part, a letter or a sign on either side gives no order at all.
  for (const Case& c : std::initializer_list<Case>{{"1.10", "1.9", 1},
                                                  {"1.9", "1.10", -1},
                                                  {"1.2", "1.2", 0},
                                                  {"1.2", "1.2.0", 0},
                                                  {"1.2.1", "1.2", 1},
                                                  {"010", "9", 1},
                                                  {"43", "42", 1},
                                                  {"999999999999999999", "1", 1},
                                                  {"1..2", "1", std::nullopt},
                                                  {"1.x", "1", std::nullopt},
                                                  {"", "1", std::nullopt},
                                                  {"-1", "1", std::nullopt},
                                                  {"1.0", "$(TOVIK_BUILD)", std::nullopt}}) {
    EXPECT_EQ(UpdateFeed::compareVersions(c.left, c.right), c.order) << c.left << " vs " << c.right;
  }
}

TEST(UpdateFeedTest, TheNewestItemAfterTheCurrentVersionIsOffered) {
  // Deliberately out of order, with the highest version in the middle, so neither the first nor
  // the last item is the right answer.
  const std::vector<UpdateItem> items = {
      {"1.9", "1.9", "https://a/9"}, {"1.10", "1.10", "https://a/10"}, {"1.2", "1.2", "https://a/2"}};
  EXPECT_EQ(UpdateFeed::newestAfter(items, "1.2")->version, "1.10") << "the highest, not the first";
  EXPECT_EQ(UpdateFeed::newestAfter(items, "1.9")->version, "1.10");
  EXPECT_FALSE(UpdateFeed::newestAfter(items, "1.10")) << "equal is not newer";
  EXPECT_FALSE(UpdateFeed::newestAfter(items, "2"));
  EXPECT_FALSE(UpdateFeed::newestAfter({}, "0"));
}

}  // namespace
}  // namespace tovik::app
