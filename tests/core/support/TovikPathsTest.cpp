/*
 * Checks how folder paths are built from an Environment passed by hand, so most expectations hold
 * on any machine. Each table row goes through a base function first and then through the functions
 * that append to that base, which shows whether a wrong result comes from the fallback or from the
 * suffix. The last two tests also consult the real account and environment, so they check the
 * shape of a path or compare two calls with each other.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/support/TovikLog.h"
#include "core/support/TovikPaths.h"

namespace tovik {
namespace {

using TovikPaths::Environment;

TEST(TovikPaths, FollowTheXdgFoldersAndTheirFallbacks) {
  struct Case {
    Environment environment;
    const char* data;
    const char* state;
  };
  const Case cases[] = {
      {{"/home/u", std::nullopt, std::nullopt}, "/home/u/.local/share", "/home/u/.local/state"},
      {{"/home/u", "/data", "/state"}, "/data", "/state"},
      // Empty and relative values are not valid XDG folders and are ignored.
      {{"/home/u", "", ""}, "/home/u/.local/share", "/home/u/.local/state"},
      {{"/home/u", "rel/data", "./state"}, "/home/u/.local/share", "/home/u/.local/state"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TovikPaths::applicationSupportBase(c.environment), c.data);
    EXPECT_EQ(TovikPaths::applicationSupport(c.environment), std::string(c.data) + "/Tovik");
    EXPECT_EQ(TovikPaths::models(c.environment), std::string(c.data) + "/Tovik/Models");
    EXPECT_EQ(TovikPaths::stateBase(c.environment), c.state);
  }
}

TEST(TovikPaths, ProblemReportsWaitInTheRuntimeFolderElseInTheCache) {
  struct Case {
    Environment environment;
    const char* cache;
    const char* reports;
  };
  // An absolute runtime folder takes the reports directly. An empty, relative or absent one sends
  // them below the cache: "run/user" is relative, so the result is
  // /home/u/.cache/app.tovik.mac/Reports. The cache columns do not change with the runtime folder.
  const Case cases[] = {
      {{.home = "/home/u", .xdgRuntimeDir = "/run/user/1000"}, "/home/u/.cache", "/run/user/1000/Tovik Reports"},
      {{.home = "/home/u", .xdgRuntimeDir = "/run/user/1000", .xdgCacheHome = "/c"}, "/c",
       "/run/user/1000/Tovik Reports"},
      {{.home = "/home/u", .xdgCacheHome = "/c"}, "/c", "/c/app.tovik.mac/Reports"},
      {{.home = "/home/u", .xdgRuntimeDir = "", .xdgCacheHome = "rel"}, "/home/u/.cache",
       "/home/u/.cache/app.tovik.mac/Reports"},
      {{.home = "/home/u", .xdgRuntimeDir = "run/user"}, "/home/u/.cache", "/home/u/.cache/app.tovik.mac/Reports"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TovikPaths::cacheBase(c.environment), c.cache);
    EXPECT_EQ(TovikPaths::caches(c.environment), std::string(c.cache) + "/app.tovik.mac");
    EXPECT_EQ(TovikPaths::problemReports(c.environment), c.reports);
  }
}

TEST(TovikPaths, WithoutHomeTheAccountsHomeFolderIsUsed) {
  std::filesystem::path base = TovikPaths::applicationSupportBase(Environment{std::nullopt, std::nullopt, std::nullopt});
  EXPECT_TRUE(base.is_absolute());
  // The account's home differs between machines, so only the last part of .local/share can be
  // compared.
  EXPECT_EQ(base.filename(), "share");
}

TEST(TovikPaths, LogsLiveInTheStateFolderOrTheProfileRoot) {
  EXPECT_EQ(TovikPaths::logsDirectory("/home/u/.local/state"), "/home/u/.local/state/Tovik");
  // A profile root replaces the state folder entirely, and the last part becomes Logs instead of
  // Tovik.
  EXPECT_EQ(TovikPaths::logsDirectory("/home/u/.local/state", std::filesystem::path("/tmp/profile")),
            "/tmp/profile/Logs");
  EXPECT_EQ(TovikLog::defaultDirectory(), TovikPaths::stateBase() / "Tovik");
}

}  // namespace
}  // namespace tovik
