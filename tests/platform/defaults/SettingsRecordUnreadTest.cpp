// The settings record kept in "defaults.json" when the start could not read that file: the
// store shows the defaults for the run, but a change must never replace the user's stored
// record (their key, their model, sounds off) with a whole record of defaults.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/settings/CoreSettings.h"
#include "platform/defaults/FileDefaults.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using core::Settings;

constexpr const char* key = "CoreSettings";

// The user's record: nothing of it is a default.
Json usersRecord() {
  return {{"hotkey", {{"custom", {{"keyCode", 49}, {"modifiers", 1048576}}}}},
          {"asrModelID", "my-own-model"},
          {"playSounds", false},
          {"mode", "toggle"}};
}

void seed(const fs::path& file) { testing::writeText(file, Json{{key, usersRecord()}, {"Other", 1}}.dump(2)); }

// The sanitizer build checks dynamic types through a pipe the first time it meets a type,
// which fails while no descriptor is free: the domain, the store and the error of a refused
// save (a FIFO at the name) are met once beforehand.
void meetTheTypes() {
  ManualExecutor executor;
  VirtualClock clock(executor);
  testing::TempFolder scratch;
  ASSERT_EQ(::mkfifo((scratch / "defaults.json").c_str(), 0600), 0);
  FileDefaults defaults(scratch / "defaults.json", clock, [](const std::string&) {});
  core::SettingsStore(defaults, key, clock).update([](Settings& s) { s.playSounds = false; });
  defaults.set("k", 1);
}

using testing::Hold;

struct Start {
  const char* name;
  // Changes what lies at the file's name before the start (the record is there already).
  std::function<void(const fs::path& file)> apply;
  Hold hold;
  // Puts the user's file back as it was.
  std::function<void(const fs::path& file)> lift;
  const char* failureCase;
};

// What the run does after the start; the condition is lifted between its two steps.
enum class Step {
  firstChangeAfterTheLift,        // the condition ends before the first change
  firstChangeWhileItLasts,        // one change while the file cannot be read, one after
  anotherKeyLandsTheRecordFirst,  // after the lift, another key's write reads the file first
};

TEST(SettingsRecordUnreadTest, AChangeAfterAStartThatCouldNotReadTheFileKeepsTheUsersRecord) {
  const std::vector<Start> starts = {
      {"no free descriptors", [](const fs::path&) {}, Hold::descriptors, [](const fs::path&) {}, "fileUnreadable"},
      {"mode 0000 as another user", [](const fs::path& file) { fs::permissions(file, fs::perms::none); },
       Hold::permission, [](const fs::path& file) { fs::permissions(file, fs::perms(0600)); }, "fileUnreadable"},
      {"a FIFO",
       [](const fs::path& file) {
         fs::rename(file, file.string() + ".saved");
         ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
       },
       Hold::nothing,
       [](const fs::path& file) {
         fs::remove(file);
         fs::rename(file.string() + ".saved", file);
       },
       "notAFile"},
      {"a folder",
       [](const fs::path& file) {
         fs::rename(file, file.string() + ".saved");
         fs::create_directories(file / "inside");
       },
       Hold::nothing,
       [](const fs::path& file) {
         fs::remove_all(file);
         fs::rename(file.string() + ".saved", file);
       },
       "notAFile"},
  };
  meetTheTypes();
  std::vector<std::string> notMade;
  for (const Start& start : starts) {
    for (Step run : {Step::firstChangeAfterTheLift, Step::firstChangeWhileItLasts, Step::anotherKeyLandsTheRecordFirst}) {
      SCOPED_TRACE(std::string(start.name) + ", run " + std::to_string(static_cast<int>(run)));
      ManualExecutor executor;
      VirtualClock clock(executor);
      testing::TempFolder temp;
      const fs::path file = temp / "Tovik" / "defaults.json";
      seed(file);
      start.apply(file);

      std::vector<std::string> logged;
      std::optional<FileDefaults> defaults;
      std::optional<core::SettingsStore> store;
      {
        testing::NoFreeDescriptors exhausted(start.hold == Hold::descriptors);
        testing::AsUnprivilegedUser unprivileged(start.hold == Hold::permission);
        if (start.hold == Hold::permission && !testing::accessIsDenied(file)) {
          unprivileged.release();
          start.lift(file);
          notMade.push_back(start.name);
          continue;
        }
        testing::HangGuard hang(30);
        defaults.emplace(file, clock, [&](const std::string& line) { logged.push_back(line); });
        store.emplace(*defaults, key, clock);
        EXPECT_EQ(store->settings(), Settings()) << "the run starts from the defaults";
        if (run != Step::firstChangeAfterTheLift) {
          std::optional<Error> failure = store->update([](Settings& s) { s.launchAtLogin = true; });
          ASSERT_TRUE(failure.has_value()) << "the caller hears that the change is not stored yet";
          EXPECT_EQ(failure->caseName(), start.failureCase);
          EXPECT_TRUE(store->settings().launchAtLogin) << "the run keeps its change";
        }
      }
      start.lift(file);
      EXPECT_EQ(Json::parse(testing::readText(file))[key], usersRecord()) << "nothing was written while unread";

      if (run == Step::firstChangeAfterTheLift) {
        EXPECT_FALSE(store->update([](Settings& s) { s.launchAtLogin = true; }).has_value());
      } else if (run == Step::anotherKeyLandsTheRecordFirst) {
        defaults->set("Other", 2);
        EXPECT_FALSE(defaults->saveFailure().has_value());
        Json landed = usersRecord();
        landed["launchAtLogin"] = true;
        EXPECT_EQ(Json::parse(testing::readText(file))[key], landed) << "the run's change lands on the user's record";
      }
      EXPECT_FALSE(store->update([](Settings& s) { s.mode = DictationMode::holdToTalk; }).has_value());

      Json expected = usersRecord();
      expected["launchAtLogin"] = true;
      expected["mode"] = "holdToTalk";
      const Json stored = Json::parse(testing::readText(file));
      for (const auto& [name, value] : expected.items()) {
        EXPECT_EQ(stored[key][name], value) << name << ": " << stored.dump();
      }
      EXPECT_EQ(stored[key].size(), 10u) << stored.dump();
      EXPECT_EQ(stored.size(), 2u) << "no copy was needed: " << stored.dump();
      EXPECT_EQ(store->settings().hotkey, core::HotkeyChoice::custom(49, 1048576)) << "the store shows the user's record";
      EXPECT_EQ(store->settings().asrModelID, "my-own-model");
      EXPECT_FALSE(store->settings().playSounds);
      EXPECT_EQ(store->settings().mode, DictationMode::holdToTalk);
      EXPECT_EQ(logged.size(), 1u) << "the unread start is logged once";
    }
  }
  if (!notMade.empty()) {
    GTEST_SKIP() << "file permissions cannot be made to refuse a read here; not run: " << ::testing::PrintToString(notMade);
  }
}

// Where the file reads only after this run replaced a record whole, the stored record is
// kept beside the new one, since this run never saw it; plain values are simply replaced. A
// record may be stored as an object or as JSON text (the application's settings are).
TEST(SettingsRecordUnreadTest, ARecordSetWholeWhileUnreadKeepsTheStoredOneAside) {
  for (const bool asText : {false, true}) {
    SCOPED_TRACE(asText ? "stored as JSON text" : "stored as an object");
    ManualExecutor executor;
    VirtualClock clock(executor);
    testing::TempFolder temp;
    const fs::path file = temp / "defaults.json";
    const auto form = [&](const Json& record) { return asText ? Json(record.dump()) : record; };
    testing::writeText(file, Json{{key, form(usersRecord())}, {"Other", 1}}.dump(2));
    meetTheTypes();
    std::optional<FileDefaults> defaults;
    {
      testing::NoFreeDescriptors exhausted;
      defaults.emplace(file, clock, [](const std::string&) {});
      defaults->set(key, form(Json(Settings())));
      defaults->set("Other", 5);
      EXPECT_TRUE(defaults->saveFailure().has_value());
    }
    defaults->set("Later", true);
    EXPECT_FALSE(defaults->saveFailure().has_value());
    const Json stored = Json::parse(testing::readText(file));
    EXPECT_EQ(stored[key], form(Json(Settings())));
    EXPECT_EQ(stored[std::string(key) + ".replaced-" + IsoDate::fileStamp(clock.wallNow())], form(usersRecord()));
    EXPECT_EQ(stored["Other"], 5);
    EXPECT_EQ(stored.size(), 4u) << stored.dump();
  }
}

// A stored value that is no record at all cannot take the members: it is kept aside.
TEST(SettingsRecordUnreadTest, ChangesForAStoredValueThatIsNoRecordKeepThatValueAside) {
  ManualExecutor executor;
  VirtualClock clock(executor);
  testing::TempFolder temp;
  const fs::path file = temp / "defaults.json";
  testing::writeText(file, Json{{key, "not a record"}}.dump());
  meetTheTypes();
  std::optional<FileDefaults> defaults;
  std::optional<core::SettingsStore> store;
  {
    testing::NoFreeDescriptors exhausted;
    defaults.emplace(file, clock, [](const std::string&) {});
    store.emplace(*defaults, key, clock);
    EXPECT_TRUE(store->update([](Settings& s) { s.playSounds = false; }).has_value());
  }
  EXPECT_FALSE(store->update([](Settings& s) { s.launchAtLogin = true; }).has_value());
  Settings expected;
  expected.playSounds = false;
  expected.launchAtLogin = true;
  EXPECT_EQ(store->settings(), expected);
  const Json stored = Json::parse(testing::readText(file));
  EXPECT_EQ(stored[key], Json(expected));
  EXPECT_EQ(stored[std::string(key) + ".replaced-" + IsoDate::fileStamp(clock.wallNow())], "not a record");
  EXPECT_EQ(stored.size(), 2u) << stored.dump();
}

}  // namespace
}  // namespace tovik
