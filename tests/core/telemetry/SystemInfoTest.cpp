/*
 * Checks the values that describe the app, the processor and the upload address for telemetry.
 * Each is derived from loosely typed or missing input, so the tables concentrate on what happens
 * when that input is unusable: fixed version fallbacks, the family "unknown", or no address at
 * all. One test reads the real build's own keys and passes its endpoint through the same rule as
 * the table, whether or not an endpoint was configured.
 */
#include <gtest/gtest.h>

#include "core/telemetry/SystemInfo.h"
#include "core/telemetry/TelemetryEndpoint.h"
#include "core/telemetry/TelemetryEnvironment.h"

namespace tovik {
namespace {

using Json = nlohmann::json;

TEST(SystemInfo, VersionAndBuildAreTheirKeysTextElseFixedFallbacks) {
  struct Case {
    Json keys;
    const char* version;
    const char* build;
  };
  // A nested list of pairs that start with text becomes a JSON object. The empty table is spelled
  // Json::object() because empty braces would give null. Fallbacks depend on the type and not on
  // the content: the number 118 is replaced by "0", while empty text is kept. The last row is not
  // an object at all, and the lookup must cope with that.
  const Case cases[] = {
      {{{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "118"}}, "1.4.2", "118"},
      {Json::object(), "0.0", "0"},
      {{{"CFBundleShortVersionString", 1.4}, {"CFBundleVersion", 118}}, "0.0", "0"},  // numbers, not text
      {{{"CFBundleShortVersionString", nullptr}, {"CFBundleVersion", Json::array()}}, "0.0", "0"},
      {{{"CFBundleShortVersionString", ""}, {"CFBundleVersion", ""}}, "", ""},  // text, though empty
      {Json("not a table"), "0.0", "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SystemInfo::appVersion(c.keys), c.version) << c.keys.dump();
    EXPECT_EQ(SystemInfo::appBuild(c.keys), c.build) << c.keys.dump();
  }
}

TEST(SystemInfo, TheBuildsOwnKeysCarryTheProjectVersionAndNoUsableEndpointUnlessConfigured) {
  const Json keys = BuildInfo::informationKeys();
  EXPECT_EQ(SystemInfo::appVersion(keys), SystemInfo::appVersion());
  // "0.0" is the fallback, so getting it here would mean that the build's version key was not
  // found as text.
  EXPECT_NE(SystemInfo::appVersion(), "0.0");
  EXPECT_FALSE(SystemInfo::appBuild().empty());
  // This must be an ASSERT: `keys` is const, and reading an absent key of a const object with []
  // is undefined in nlohmann::json.
  ASSERT_TRUE(keys.contains("TovikTelemetryURL"));
  ASSERT_TRUE(keys["TovikTelemetryURL"].is_string());
  const std::string endpoint = keys["TovikTelemetryURL"];
  // Unset, the endpoint is an unexpanded variable that the rule refuses; set, a usable one.
  if (endpoint == "$(TOVIK_TELEMETRY_URL)") {
    EXPECT_FALSE(TelemetryEndpoint::url(endpoint));
  } else {
    EXPECT_TRUE(TelemetryEndpoint::url(endpoint)) << endpoint;
  }
}

TEST(TelemetryEnvironment, ChipFamilyFromTheProcessorBrand) {
  // The brand is judged piece by piece, split at spaces: a capital M followed by nothing but
  // digits names the family, wherever the piece stands. "CPU M 0000" has the M and the digits in
  // separate pieces, so that row falls through to the search for "Intel". Only when both fail is
  // the answer "unknown".
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {"Apple M2 Pro", "M2"},
      {"Apple M1", "M1"},
      {"Apple M3 Max", "M3"},
      {"Max M4", "M4"},                  // the model piece after another word
      {"Apple  M2   Ultra", "M2"},       // runs of spaces
      {"Apple m2", "unknown"},           // lower-case m
      {"Apple M Pro", "unknown"},        // "M" alone
      {"Apple M2x", "unknown"},          // a letter after the digits
      {"Apple M\xEF\xBC\x92", "M\xEF\xBC\x92"},  // a full-width digit is a number
      {"Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz", "Intel"},
      {"Genuine Intel(R) CPU M 0000 with Intel inside", "Intel"},
      {"11th Gen Intel(R) Core(TM) i5-1135G7 M1", "M1"},  // the model piece goes first
      {"AMD Ryzen 9 7950X 16-Core Processor", "unknown"},
      {"intel core", "unknown"},  // case-sensitive
      {"", "unknown"},
      {std::nullopt, "unknown"},
  };
  for (const auto& [brand, family] : cases) {
    EXPECT_EQ(TelemetryEnvironment::chipFamily(brand), family) << brand.value_or("(none)");
  }
}

TEST(TelemetryEndpoint, AcceptsOnlyAConfiguredHttpsAddress) {
  const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
      // accepted, with the host the upload goes to
      {"https://stats.tovik.app/v2/upload", "stats.tovik.app"},
      {"  https://stats.tovik.app/v2/upload\n", "stats.tovik.app"},  // trimmed
      {"\thttps://stats.tovik.app\r\n", "stats.tovik.app"},
      {"HTTPS://stats.tovik.app/upload", "stats.tovik.app"},        // scheme in capitals
      {"https://user@stats.tovik.app:8443/u?x=1#f", "stats.tovik.app"},
      {"https://[2001:db8::1]:443/upload", "[2001:db8::1]"},
      // refused
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {"   \n", std::nullopt},
      {"http://stats.tovik.app/upload", std::nullopt},
      {"ftp://stats.tovik.app/upload", std::nullopt},
      {"https:///upload", std::nullopt},           // no host
      {"https:stats.tovik.app", std::nullopt},     // no authority
      {"https://:443/upload", std::nullopt},
      {"stats.tovik.app/upload", std::nullopt},    // no scheme
      {"$(TOVIK_TELEMETRY_URL)", std::nullopt},
      {"https://stats.tovik.app/$(PATH)", std::nullopt},
      {"https://stats.tovik.app/todo/upload", std::nullopt},  // "todo" even in the path
      {"https://stats.tovik.app/TODO", std::nullopt},
      {"https://example.com/upload", std::nullopt},
      {"https://stats.example.org/upload", std::nullopt},
      {"https://placeholder.tovik.app", std::nullopt},
      {"https://localhost:8443/upload", std::nullopt},
      {"https://stats tovik.app/upload", std::nullopt},  // not a URL
      {"https://stats.tovik.app/%zz", std::nullopt},
      {"https://stats.tovik.app:http/", std::nullopt},   // a port must be digits
      {"https://статистика.рф/upload", std::nullopt},    // not ASCII
  };
  for (const auto& [text, host] : cases) {
    std::optional<EndpointUrl> url = TelemetryEndpoint::url(text);
    // Stops the test on a mismatch, since the next lines dereference `host` whenever an address
    // was returned.
    ASSERT_EQ(url.has_value(), host.has_value()) << text.value_or("(none)");
    if (url) {
      EXPECT_EQ(url->host, *host) << *text;
      const std::size_t first = text->find_first_not_of(" \t\r\n");
      EXPECT_EQ(url->text, text->substr(first, text->find_last_not_of(" \t\r\n") + 1 - first));
    }
  }
}

}  // namespace
}  // namespace tovik
