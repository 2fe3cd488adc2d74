/*
 * Checks how AppLinks turns configured addresses into what the app uses: a short handle, a
 * telemetry endpoint or an update host. The key-reading functions take a Json object, so the
 * tables can feed them broken values, and an unusable one leads to no endpoint or to the product
 * domain instead of an exception. The last test looks at the built-in addresses.
 */
#include <gtest/gtest.h>

#include "app/model/AppLinks.h"

namespace tovik::app {
namespace {

using Json = nlohmann::json;

// The query, the fragment and a closing slash do not count: "a/b?start=1#x" leaves "b" and gives
// "@b". A link without a path component comes back unchanged, slash included.
TEST(AppLinks, SupportHandleIsTheLastPathComponentElseTheWholeLink) {
  struct Case {
    const char* link;
    const char* handle;
  };
  const Case cases[] = {
      {"https://t.me/tovik_support", "@tovik_support"},
      {"https://t.me/tovik_support/", "@tovik_support"},
      {"https://t.me/a/b?start=1#x", "@b"},
      {"https://t.me", "https://t.me"},
      {"https://t.me/", "https://t.me/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(AppLinks::supportTelegramHandle(TelemetryEndpoint::parseURL(c.link)), c.handle);
  }
  EXPECT_EQ(AppLinks::supportTelegramHandle(std::nullopt), std::nullopt);
}

TEST(AppLinks, TelemetryEndpointNeedsAnHttpsAddressUnderItsKey) {
  struct Case {
    Json keys;
    std::optional<std::string> host;
  };
  const Case cases[] = {
      {Json{{"TovikTelemetryURL", "https://stats.tovik.app/v1"}}, "stats.tovik.app"},
      {Json{{"TovikTelemetryURL", "http://stats.tovik.app/v1"}}, std::nullopt},
      {Json{{"TovikTelemetryURL", "$(TOVIK_TELEMETRY_URL)"}}, std::nullopt},
      {Json{{"TovikTelemetryURL", 5}}, std::nullopt},
      {Json::object(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.dump());
    std::optional<EndpointUrl> url = AppLinks::telemetryEndpoint(c.keys);
    // Folding the endpoint into an optional host lets one comparison cover both the refused and
    // the accepted rows.
    EXPECT_EQ(url ? std::optional<std::string>(url->host) : std::nullopt, c.host);
  }
}

TEST(AppLinks, UpdateHostIsTheFeedsHostElseTheProductDomain) {
  const std::string domain = AppLinks::productDomain();
  // An empty domain would let the fallback rows below pass without proving anything.
  EXPECT_FALSE(domain.empty());
  struct Case {
    Json keys;
    std::string host;
  };
  // A percent-encoded host is kept as written, not decoded. The file address has no host, so it
  // falls back like a missing key.
  const Case cases[] = {
      {Json{{"SUFeedURL", "https://updates.tovik.app/appcast.xml"}}, "updates.tovik.app"},
      {Json{{"SUFeedURL", "https://%C3%A9t%C3%A9.example/feed"}}, "%C3%A9t%C3%A9.example"},
      {Json{{"SUFeedURL", "file:/feed.xml"}}, domain},
      {Json{{"SUFeedURL", "$(TOVIK_UPDATE_FEED_URL)"}}, domain},
      {Json{{"SUFeedURL", 1}}, domain},
      {Json::object(), domain},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys.dump());
    EXPECT_EQ(AppLinks::updateHost(c.keys), c.host);
  }
  // This build's own keys carry the feed key.
  EXPECT_TRUE(BuildInfo::informationKeys().contains(BuildInfo::updateFeedURLKey));
}

TEST(AppLinks, FixedAddressesAreHttpsWithAHost) {
  ASSERT_TRUE(AppLinks::productWebsite());
  EXPECT_EQ(AppLinks::productWebsite()->scheme, "https");
  ASSERT_TRUE(AppLinks::developerWebsite());
  EXPECT_FALSE(AppLinks::developerWebsite()->host.empty());
  // The handle is derived from the link, so either both are present or neither is.
  EXPECT_EQ(AppLinks::supportTelegramHandle().has_value(), AppLinks::supportTelegram().has_value());
}

}  // namespace
}  // namespace tovik::app
