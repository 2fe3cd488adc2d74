/*
 * Checks the autostart entry that starts the program at login, using real files below a temporary
 * config folder. The state is the file itself: registering writes it, unregistering deletes it,
 * and the status is read back from its text, so the tests can also write entries by hand. The
 * remaining tests cover moving an entry from its old name and quoting the program's path for the
 * Exec line.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/periphery/XdgLoginItem.h"
#include "tests/support/TempFolder.h"

namespace tovik::app {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::readText;
using testing::writeText;

class XdgLoginItemTest : public ::testing::Test {
 protected:
  TempFolder temp;
  TovikPaths::Environment paths() const {
    TovikPaths::Environment environment;
    environment.home = (temp / "home").string();
    // Set apart from the home, so an entry written below home/.config by mistake would not be
    // found where the tests look.
    environment.xdgConfigHome = (temp / "config").string();
    return environment;
  }
  // The space in the folder's name is intended: it forces the Exec value into quotes.
  fs::path program() const { return temp / "Tovik Apps" / "tovik"; }
  fs::path autostart() const { return temp / "config" / "autostart"; }
};

TEST_F(XdgLoginItemTest, RegisteringUnregisteringAndTheStatusRoundTrip) {
  XdgLoginItem item(program(), paths());
  EXPECT_EQ(item.entryPath(), autostart() / "tovik.desktop") << "the program's desktop id";
  EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
  item.registerItem();
  EXPECT_EQ(item.status(), LoginItem::Status::enabled);
  const std::string text = readText(item.entryPath());
  // The line breaks at both ends make this match a whole line, not a part of one.
  EXPECT_NE(text.find("\nExec=\"" + program().string() + "\"\n"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  struct stat facts {};
  ASSERT_EQ(::stat(item.entryPath().c_str(), &facts), 0);
  // The mask strips the file type, which st_mode holds as well.
  EXPECT_EQ(facts.st_mode & 0777, 0644u);
  item.registerItem();  // again: replaced whole, nothing left beside it
  // Counts every entry in the folder, so a temporary file left over from the replacement would
  // make it 2.
  EXPECT_EQ(std::distance(fs::directory_iterator(autostart()), fs::directory_iterator()), 1);
  item.unregisterItem();
  EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
  EXPECT_FALSE(fs::exists(item.entryPath()));
  item.unregisterItem();  // nothing there: no error
}

TEST_F(XdgLoginItemTest, WithoutXdgConfigHomeTheEntryIsUnderDotConfig) {
  TovikPaths::Environment environment = paths();
  // Unset, empty and relative values are all treated as not set, as the XDG base directory rules
  // ask, and the entry goes below the home.
  for (std::optional<std::string> unset : {std::optional<std::string>(), std::optional<std::string>(""),
                                           std::optional<std::string>("relative/config")}) {
    environment.xdgConfigHome = unset;
    EXPECT_EQ(XdgLoginItem(program(), environment).entryPath(),
              temp / "home" / ".config" / "autostart" / "tovik.desktop");
  }
}

TEST_F(XdgLoginItemTest, AnEntryHiddenByTheUserIsNotEnabledAndOnlyOurFileIsEverRemoved) {
  XdgLoginItem item(program(), paths());
  // The spaces around the equals sign belong to the test: the key has to be recognised with them.
  writeText(item.entryPath(), "[Desktop Entry]\nType=Application\nExec=tovik\nHidden = true\n");
  EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
  // Here Hidden=true stands in a different group and in a comment, and neither may switch the
  // entry off.
  writeText(item.entryPath(), "[Desktop Entry]\nExec=tovik\n[Other Group]\nHidden=true\n# Hidden=true\n");
  EXPECT_EQ(item.status(), LoginItem::Status::enabled) << "only the entry's own group counts";

  const fs::path foreign = autostart() / "my-tovik.desktop";
  writeText(foreign, "[Desktop Entry]\nType=Application\nExec=/usr/bin/tovik\n");
  fs::create_directories(temp / "elsewhere");
  writeText(temp / "elsewhere" / "target.desktop", "[Desktop Entry]\n");
  item.unregisterItem();
  EXPECT_TRUE(fs::exists(foreign)) << "another entry, even one starting us, is the user's";
  // A link in our name: the link goes, never what it leads to.
  fs::create_symlink(temp / "elsewhere" / "target.desktop", item.entryPath());
  item.unregisterItem();
  // Asks about the link itself. The target still exists, and the next line makes sure of that.
  EXPECT_FALSE(fs::exists(fs::symlink_status(item.entryPath())));
  EXPECT_TRUE(fs::exists(temp / "elsewhere" / "target.desktop"));
}

// Earlier versions wrote "app.tovik.mac.desktop": at start it becomes ours under the new name,
// as it was (on, or hidden by the user), or goes when one of the new name is there already.
TEST_F(XdgLoginItemTest, AnEntryOfTheOldNameIsMovedOnceAndNeverLeftBesideANewOne) {
  XdgLoginItem item(program(), paths());
  const fs::path old = autostart() / "app.tovik.mac.desktop";
  EXPECT_EQ(item.moveOldEntry(), std::nullopt) << "nothing there, nothing done";
  // The call must not create the autostart folder when there is nothing to move.
  EXPECT_FALSE(fs::exists(autostart()));

  const std::string on = "[Desktop Entry]\nType=Application\nName=Tovik\nExec=/opt/old/tovik\n";
  writeText(old, on);
  EXPECT_EQ(item.moveOldEntry(), std::optional<std::string>("Login item: moved app.tovik.mac.desktop to tovik.desktop"));
  EXPECT_FALSE(fs::exists(old));
  // The text is carried over unchanged, even the Exec line with the old program's path.
  EXPECT_EQ(readText(item.entryPath()), on);
  EXPECT_EQ(item.status(), LoginItem::Status::enabled);
  EXPECT_EQ(item.moveOldEntry(), std::nullopt) << "once";

  writeText(old, "[Desktop Entry]\nExec=/opt/older/tovik\n");
  EXPECT_EQ(item.moveOldEntry(),
            std::optional<std::string>("Login item: removed app.tovik.mac.desktop, tovik.desktop is there"));
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(readText(item.entryPath()), on) << "the new one is kept as it is";

  // Takes the new entry away, so that the next old one is moved again and not just removed.
  item.unregisterItem();
  writeText(old, on + "Hidden=true\n");
  ASSERT_TRUE(item.moveOldEntry().has_value());
  EXPECT_EQ(item.status(), LoginItem::Status::notRegistered) << "the user's choice to hide it moves with it";
}

TEST_F(XdgLoginItemTest, RegisteringFailsLoudlyWhenTheFolderCannotBeMade) {
  // A plain file takes the place of the config folder, so autostart cannot be created below it.
  writeText(temp / "config", "a file where the folder should be");
  XdgLoginItem item(program(), paths());
  EXPECT_THROW(item.registerItem(), std::exception);
  EXPECT_EQ(item.status(), LoginItem::Status::notRegistered);
  EXPECT_THROW(XdgLoginItem("relative/tovik", paths()).registerItem(), std::system_error);
}

TEST_F(XdgLoginItemTest, ExecArgumentsAreQuotedByTheDesktopEntryRules) {
  struct Case {
    const char* argument;
    const char* value;
  };
  // Two layers of escaping apply. Inside quotes, a double quote, backtick, dollar sign or
  // backslash gets a backslash before it; then each backslash is doubled for the desktop file. So
  // one backslash becomes two and then four, and a dollar sign ends up behind two. A percent sign
  // is doubled but needs no quotes, and a line break is written as backslash and n.
  for (const Case& c : std::initializer_list<Case>{
           {"/usr/bin/tovik", "/usr/bin/tovik"},
           {"/opt/My Apps/tovik", "\"/opt/My Apps/tovik\""},
           {"/opt/a\"b/tovik", "\"/opt/a\\\\\"b/tovik\""},
           {"/opt/$HOME/`x`", "\"/opt/\\\\$HOME/\\\\`x\\\\`\""},
           {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
           {"/opt/100%/tovik", "/opt/100%%/tovik"},
           {"/opt/a;b", "\"/opt/a;b\""},
           {"/opt/new\nline", "\"/opt/new\\nline\""},
       }) {
    EXPECT_EQ(XdgLoginItem::quotedExecArgument(c.argument), c.value) << c.argument;
  }
}

}  // namespace
}  // namespace tovik::app
