/*
 * Checks how the interface language is read, stored and chosen at launch. The choice lives in the
 * defaults under one key as a list of language tags; a launch uses it first, then the system's
 * list, then English. Tests write through one FileDefaults and often read through a new one, so
 * that the file itself is checked. The last test repeats the steps on the defaults of a QA run and
 * compares the user's file before and after.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/model/InterfaceLanguage.h"
#include "app/model/RunProfile.h"
#include "platform/defaults/FileDefaults.h"
#include "tests/support/TempFolder.h"

namespace tovik::app {
namespace {

using Json = nlohmann::json;

class InterfaceLanguageTest : public ::testing::Test {
 protected:
  // Members are built in this order: the path needs the folder and the defaults need the path.
  tovik::testing::TempFolder temp;
  std::filesystem::path userFile = temp / "config" / "defaults.json";
  FileDefaults user{userFile};

  // Returns the raw bytes, so even a rewrite with the same meaning but another layout would be
  // noticed.
  std::string userDocument() const {
    std::ifstream in(userFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
};

TEST_F(InterfaceLanguageTest, StoredReadsTheFirstTag) {
  struct Case {
    Json value;
    InterfaceLanguage expected;
  };
  // Only the first tag decides, without its region: "en-GB" gives en, while "de" before "ru" gives
  // system. A list holding something other than a string is refused whole, and so is a bare
  // string.
  const Case cases[] = {
      {Json::array({"en-GB", "ru"}), InterfaceLanguage::en},
      {Json::array({"ru-RU"}), InterfaceLanguage::ru},
      {Json::array({"de", "ru"}), InterfaceLanguage::system},
      {Json::array(), InterfaceLanguage::system},
      {Json::array({"en", 3}), InterfaceLanguage::system},
      {Json("en"), InterfaceLanguage::system},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    user.set(InterfaceLanguages::key, c.value);
    EXPECT_EQ(InterfaceLanguages::stored(user), c.expected);
  }
  user.remove(InterfaceLanguages::key);
  EXPECT_EQ(InterfaceLanguages::stored(user), InterfaceLanguage::system);
}

TEST_F(InterfaceLanguageTest, StoringWritesOneTagAndSystemRemovesTheKey) {
  InterfaceLanguages::store(InterfaceLanguage::ru, user);
  EXPECT_EQ(FileDefaults(userFile).value(InterfaceLanguages::key), Json::array({"ru"}));
  InterfaceLanguages::store(InterfaceLanguage::en, user);
  EXPECT_EQ(FileDefaults(userFile).value(InterfaceLanguages::key), Json::array({"en"}));
  InterfaceLanguages::store(InterfaceLanguage::system, user);
  // System is stored as the absence of the key, so nothing is left to outrank the system's list.
  EXPECT_FALSE(FileDefaults(userFile).contains(InterfaceLanguages::key));
  EXPECT_EQ(InterfaceLanguages::fromRaw("ru"), InterfaceLanguage::ru);
  EXPECT_EQ(InterfaceLanguages::fromRaw("de"), std::nullopt);
}

TEST_F(InterfaceLanguageTest, TheLaunchFallsBackToEnglishInThisProcessOnly) {
  using Launch = InterfaceLanguages::Launch;
  // Neither tag is supported, so the launch carries its own list with "en". In the later cases
  // that list is nullopt, because a supported tag or a stored choice was found.
  EXPECT_EQ(InterfaceLanguages::resolve(user, {"de_DE.UTF-8", "fr_FR"}),
            (Launch{std::vector<std::string>{"en"}, UiLanguage::en}));
  // Resolving must not write: a saved fallback would look like the user's choice at the next
  // launch.
  EXPECT_TRUE(user.persistentDomain().empty());
  EXPECT_FALSE(std::filesystem::exists(userFile));
  EXPECT_EQ(InterfaceLanguages::stored(user), InterfaceLanguage::system);

  EXPECT_EQ(InterfaceLanguages::resolve(user, {"ru-RU", "de"}), (Launch{std::nullopt, UiLanguage::ru}));
  // The list is searched past unsupported tags: "de" is skipped and "en_US" gives English.
  EXPECT_EQ(InterfaceLanguages::resolve(user, {"de", "en_US"}), (Launch{std::nullopt, UiLanguage::en}));

  // A stored choice outranks the system's list.
  InterfaceLanguages::store(InterfaceLanguage::en, user);
  EXPECT_EQ(InterfaceLanguages::resolve(user, {"ru"}), (Launch{std::nullopt, UiLanguage::en}));
  // Choosing system again follows the system's list at the next launch.
  InterfaceLanguages::store(InterfaceLanguage::system, user);
  EXPECT_EQ(InterfaceLanguages::resolve(user, {"ru"}), (Launch{std::nullopt, UiLanguage::ru}));
}

TEST_F(InterfaceLanguageTest, AQARunStoresTheChoiceInItsSuiteAndLeavesTheUsersFileAlone) {
  InterfaceLanguages::store(InterfaceLanguage::ru, user);
  const std::string before = userDocument();
  std::filesystem::create_directories(temp / "tmp");
  // The mock switch in a QA build makes the run active, and so gives it a suite of its own.
  QARun run(QARun::Inputs{{"tovik", "-TovikUseMock", "1"}, true, 77, &user, temp / "tmp"});
  ASSERT_TRUE(run.isActive());
  Defaults& domain = run.profileDefaults();
  // The suite begins with the user's choice, so ru is found before the run has stored anything.
  EXPECT_EQ(InterfaceLanguages::stored(domain), InterfaceLanguage::ru);
  InterfaceLanguages::store(InterfaceLanguage::en, domain);
  EXPECT_EQ(InterfaceLanguages::stored(domain), InterfaceLanguage::en);
  InterfaceLanguages::store(InterfaceLanguage::system, domain);
  EXPECT_EQ(InterfaceLanguages::stored(domain), InterfaceLanguage::system);
  EXPECT_EQ(InterfaceLanguages::resolve(domain, {"en_GB"}).inForce, UiLanguage::en);
  // The run has stored en and then system by now; neither may reach the user's file.
  EXPECT_EQ(userDocument(), before);
  EXPECT_EQ(InterfaceLanguages::stored(FileDefaults(userFile)), InterfaceLanguage::ru);
  run.removeDefaults();
}

}  // namespace
}  // namespace tovik::app
