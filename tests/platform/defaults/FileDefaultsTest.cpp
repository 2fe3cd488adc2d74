/*
 * Drives FileDefaults and its neighbours against real files in a temporary folder and judges the
 * result from the disk: by parsing the JSON text, by opening a second instance on the same path,
 * or by reading mode bits. Values pass through set and remove to the document, while fallbacks
 * answer only where nothing is stored. Other tests start from a damaged, undecodable or unopenable
 * document and check what survives the next write. Time comes from a virtual clock, so file stamps
 * can be predicted.
 */
#include "platform/defaults/FileDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/error/Error.h"
#include "core/settings/CoreSettings.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

using testing::TempFolder;
using Json = nlohmann::json;

class FileDefaultsTest : public ::testing::Test {
 protected:
  ManualExecutor executor;
  // Must stay below the executor: members are built in declaration order, and this one is built
  // from it.
  VirtualClock clock{executor};
  TempFolder temp;
};

TEST_F(FileDefaultsTest, ValuesSurviveReopeningAndRemovalsPersist) {
  auto file = temp / "Tovik" / "defaults.json";
  {
    // The inner block destroys this instance before the second one opens the same file, so the
    // values read later can only have come from the disk.
    FileDefaults defaults(file, clock);
    defaults.set("TovikSettings", Json{{"mode", "toggle"}});
    defaults.set("TovikHasCompletedOnboarding", true);
    defaults.set("Gone", 1);
    defaults.remove("Gone");
  }
  FileDefaults reopened(file, clock);
  EXPECT_EQ(reopened.value("TovikSettings"), (Json{{"mode", "toggle"}}));
  EXPECT_EQ(reopened.value("TovikHasCompletedOnboarding"), Json(true));
  EXPECT_FALSE(reopened.value("Gone"));
  // Three keys were set and one was removed again, so two remain.
  EXPECT_EQ(reopened.persistentDomain().size(), 2u);

  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask drops the file type bits of st_mode and leaves the permissions: read and write for
  // the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(FileDefaultsTest, FallbacksAnswerButAreNeverStored) {
  auto file = temp / "defaults.json";
  FileDefaults defaults(file, clock);
  defaults.registerFallbacks({{"TovikSettings", Json{{"mode", "hold"}}}});
  EXPECT_EQ(defaults.value("TovikSettings"), (Json{{"mode", "hold"}}));
  // A fallback is visible through value() but doesn't count as stored, so contains() and
  // persistentDomain() ignore it.
  EXPECT_FALSE(defaults.contains("TovikSettings"));
  EXPECT_TRUE(defaults.persistentDomain().empty());

  defaults.set("TovikSettings", Json{{"mode", "toggle"}});
  EXPECT_EQ(defaults.value("TovikSettings"), (Json{{"mode", "toggle"}}));
  defaults.remove("TovikSettings");
  EXPECT_EQ(defaults.value("TovikSettings"), (Json{{"mode", "hold"}}));
  // Once the stored value is removed the fallback answers again, yet the file holds an empty
  // object: the fallback was not written in its place.
  EXPECT_EQ(Json::parse(testing::readText(file)), Json::object());
}

TEST_F(FileDefaultsTest, AValueJsonCannotHoldIsRefusedAndLaterWritesStillLand) {
  auto file = temp / "defaults.json";
  FileDefaults defaults(file, clock);
  // The byte C3 opens a two-byte UTF-8 sequence that never ends, so the JSON library cannot write
  // the text. The next line puts the same byte in a key.
  defaults.set("Broken", std::string("caf\xC3"));
  defaults.set("Broken\xC3", 1);
  EXPECT_FALSE(defaults.value("Broken"));
  EXPECT_EQ(defaults.persistentDomain().size(), 0u);
  defaults.set("TovikHasCompletedOnboarding", true);
  EXPECT_EQ(FileDefaults(file, clock).value("TovikHasCompletedOnboarding"), Json(true));
}

TEST_F(FileDefaultsTest, AnUnreadableDocumentIsSetAsideBeforeTheFirstWrite) {
  // The first text does not parse; the second is valid JSON, but an array cannot hold keys and
  // values.
  for (std::string content : {"{not json", "[1, 2]"}) {
    // Each text gets its own folder, so the count of copies set aside starts from zero.
    TempFolder folder;
    auto file = folder / "defaults.json";
    testing::writeText(file, content);
    FileDefaults defaults(file, clock);
    EXPECT_TRUE(defaults.persistentDomain().empty());
    EXPECT_EQ(testing::readText(file), content) << "reading alone changes nothing";

    defaults.set("TovikHasCompletedOnboarding", true);
    auto aside = testing::filesStartingWith(folder.path(), "defaults.json.corrupt-");
    ASSERT_EQ(aside.size(), 1u) << content;
    EXPECT_EQ(testing::readText(aside[0]), content);
    EXPECT_EQ(Json::parse(testing::readText(file)), (Json{{"TovikHasCompletedOnboarding", true}}));
  }
}

TEST_F(FileDefaultsTest, ACoreSettingsRecordOfALaterVersionIsKeptAsideWhenTheFirstChangeReplacesIt) {
  auto file = temp / "defaults.json";
  // Only the mode is unknown here; the hotkey and the sound choice are well formed and would be
  // lost if the defaults simply overwrote the record.
  const Json original = {{"mode", "someFutureMode"},
                         {"hotkey", {{"custom", {{"keyCode", 49}, {"modifiers", 1048576}}}}},
                         {"playSounds", false}};
  {
    FileDefaults defaults(file, clock);
    defaults.set("CoreSettings", original);
  }
  ::chmod(file.c_str(), 0644);

  FileDefaults defaults(file, clock);
  core::SettingsStore store(defaults, "CoreSettings", clock);
  EXPECT_EQ(store.settings(), core::Settings()) << "one undecodable value gives the defaults";
  EXPECT_EQ(Json::parse(testing::readText(file))["CoreSettings"], original) << "loading writes nothing";

  store.update([](core::Settings& settings) { settings.launchAtLogin = true; });
  const Json stored = Json::parse(testing::readText(file));
  // The clock is not advanced after the update, so the stamp computed here equals the one in the
  // copy's name.
  const std::string copy = "CoreSettings.corrupt-" + IsoDate::fileStamp(clock.wallNow());
  ASSERT_TRUE(stored.contains(copy)) << stored.dump();
  EXPECT_EQ(stored[copy], original) << "the user's hotkey and choices survive the write";
  EXPECT_TRUE(stored["CoreSettings"]["launchAtLogin"].get<bool>());
  // The mode was widened to 0644 before reopening, so 0600 shows that the write narrowed it again.
  EXPECT_EQ(testing::permissionsOf(file), 0600u);
}

TEST_F(FileDefaultsTest, AKeyRemovedBeforeTheDocumentCouldBeReadStaysRemoved) {
  // The sanitizer build checks dynamic types through a pipe the first time it meets a type,
  // which fails while no descriptor is free: the domain and the error of a refused save (a
  // FIFO at the name) are met once beforehand.
  ASSERT_EQ(::mkfifo((temp / "scratch.json").c_str(), 0600), 0);
  FileDefaults(temp / "scratch.json", clock, [](const std::string&) {}).set("k", 1);
  auto file = temp / "defaults.json";
  testing::writeText(file, R"({"A": 1, "B": 2})");
  std::vector<std::string> logged;
  std::optional<FileDefaults> defaults;
  {
    testing::NoFreeDescriptors exhausted;
    // Opened while no descriptor is free, so A and B stay unknown to it; the optional lets the
    // instance outlive the guard.
    defaults.emplace(file, clock, [&](const std::string& line) { logged.push_back(line); });
  }
  EXPECT_FALSE(defaults->contains("A"));
  // The key is not known yet, so the removal has to be remembered and applied once the document is
  // read: A and B, less A, plus C, gives B and C.
  defaults->remove("A");
  defaults->set("C", 3);
  EXPECT_EQ(defaults->persistentDomain(), (Defaults::Snapshot{{"B", 2}, {"C", 3}}));
  EXPECT_EQ(FileDefaults(file, clock).persistentDomain(), (Defaults::Snapshot{{"B", 2}, {"C", 3}}));
  EXPECT_EQ(logged.size(), 1u);
}

TEST(DefaultsLocationTest, FollowsXdgConfigHomeAndRejectsNamesThatLeaveTheFolder) {
  // Only an absolute folder is taken; a relative one is treated as if it were unset and gives the
  // folder under the home.
  EXPECT_EQ(DefaultsLocation::folder({"/home/u", {}, {}, "/cfg"}), "/cfg/Tovik");
  EXPECT_EQ(DefaultsLocation::folder({"/home/u", {}, {}, "relative"}), "/home/u/.config/Tovik");
  EXPECT_EQ(DefaultsLocation::folder({"/home/u", {}, {}, std::nullopt}), "/home/u/.config/Tovik");

  EXPECT_EQ(DefaultsLocation::domainFile("/cfg/Tovik", "app.tovik.mac"), "/cfg/Tovik/defaults.json");
  EXPECT_EQ(DefaultsLocation::domainFile("/cfg/Tovik", "org.example.updater"), "/cfg/Tovik/org.example.updater.json");
  for (std::string bad : {"", "../x", "a/b", ".hidden", "a b"}) {
    EXPECT_FALSE(DefaultsLocation::domainFile("/cfg/Tovik", bad)) << bad;
  }
}

TEST_F(FileDefaultsTest, ASuiteLivesInAPrivateFolderThatItRemoves) {
  std::filesystem::path folder;
  {
    DefaultsSuite suite(DefaultsSuite::qaName(4242), temp.path(), clock);
    // Copied out because the suite is gone when the folder's removal is checked.
    folder = suite.folder();
    EXPECT_EQ(folder.parent_path(), temp.path());
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    suite.defaults().set("TovikOnboardingResumeStep", 3);
    EXPECT_TRUE(std::filesystem::exists(folder / "app.tovik.mac.qa-4242.json"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_THROW(DefaultsSuite("../escape", temp.path(), clock), Error);
}

}  // namespace
}  // namespace tovik
