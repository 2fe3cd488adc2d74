// Application names from desktop entries in folders of the test's own, by $XDG_DATA_DIRS.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/desktop/DesktopEntries.h"
#include "tests/support/EnvironmentVariable.h"
#include "tests/support/TempFolder.h"

namespace tovik::desktop {
namespace {

using tovik::testing::TempFolder;
using tovik::testing::writeText;

std::string entry(const std::string& name, const std::string& extra = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nName[ru]=Не это\n" + extra + "\n[Desktop Action New]\nName=Action\n";
}

using Variable = ::tovik::testing::EnvironmentVariable;

TEST(DesktopEntries, TheNameComesFromTheEntryNamedAfterTheClassElseFromItsStartupWMClass) {
  TempFolder temp;
  const Variable home("HOME", (temp / "home").string());
  const Variable dataHome("XDG_DATA_HOME", (temp / "own").string());
  const Variable dataDirs("XDG_DATA_DIRS", (temp / "first").string() + ":" + (temp / "second").string());
  writeText(temp / "second/applications/featherpad.desktop", entry("FeatherPad"));
  writeText(temp / "second/applications/org.kde.konsole.desktop", entry("Konsole", "StartupWMClass=konsole"));
  writeText(temp / "second/applications/kde/kate.desktop", entry("Kate"));
  writeText(temp / "first/applications/mousepad.desktop", entry("Mousepad  \\s(own)"));
  writeText(temp / "second/applications/mousepad.desktop", entry("Mousepad (later folder)"));
  writeText(temp / "own/applications/gone.desktop", entry("Gone", "Hidden=true"));
  writeText(temp / "second/applications/gone.desktop", entry("Gone (system)"));
  writeText(temp / "second/applications/notes.txt", entry("Not an entry"));

  DesktopEntries entries;
  struct Case {
    const char* windowClass;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"FeatherPad", "FeatherPad"},            // the id, letter case aside
      {"konsole", "Konsole"},                  // StartupWMClass
      {"Konsole", std::nullopt},               // StartupWMClass is exact
      {"kde-kate", "Kate"},                    // ids of entries in subfolders
      {"mousepad", "Mousepad   (own)"},        // the first folder wins; escapes read
      {"gone", std::nullopt},                  // deleted by the user's own folder
      {"notes", std::nullopt},
      {"Unknown", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(entries.applicationName(test.windowClass), test.name) << test.windowClass;
  }

  // An application installed meanwhile is found (its folder's time moves on; set here, since
  // the file system's clock may not tick between two steps of a test).
  const auto folder = temp / "second/applications";
  const auto before = std::filesystem::last_write_time(folder);
  writeText(folder / "gedit.desktop", entry("Text Editor", "StartupWMClass=Gedit"));
  std::filesystem::last_write_time(folder, before + std::chrono::seconds(1));
  EXPECT_EQ(entries.applicationName("Gedit"), "Text Editor");
}

// A GTK program's window class is its program name with a capital, while its entry is named by
// its application id: the entry whose Exec starts that program names it.
TEST(DesktopEntries, AGTKProgramIsFoundByTheProgramItsEntryStarts) {
  TempFolder temp;
  const Variable home("HOME", (temp / "home").string());
  const Variable dataHome("XDG_DATA_HOME", (temp / "own").string());
  const Variable dataDirs("XDG_DATA_DIRS", (temp / "system").string());
  const auto folder = temp / "system/applications";
  writeText(folder / "org.xfce.mousepad.desktop", entry("Mousepad", "Exec=mousepad %U"));
  writeText(folder / "org.xfce.mousepad-settings.desktop", entry("Mousepad Settings", "Exec=mousepad --preferences"));
  writeText(folder / "org.gnome.TextEditor.desktop", entry("Text Editor", "Exec=/usr/bin/gnome-text-editor %U"));
  writeText(folder / "debian-xterm.desktop", entry("XTerm", "Exec=env XTERM_LOCALE=C xterm"));
  writeText(folder / "quoted.desktop", entry("Quoted", "Exec=\"/opt/My Apps/quoted-app\" --new"));
  writeText(folder / "org.example.Gone.desktop", entry("Gone", "Exec=gone\nHidden=true"));

  DesktopEntries entries;
  struct Case {
    const char* windowClass;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"Mousepad", "Mousepad"},               // the plain start, though the settings entry sorts first
      {"Gnome-text-editor", "Text Editor"},   // a path in Exec
      {"XTerm", "XTerm"},                     // after env and its assignments
      {"Quoted-app", "Quoted"},               // a quoted program
      {"Gone", std::nullopt},                 // a deleted entry starts nothing
      {"env", std::nullopt},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(entries.applicationName(test.windowClass), test.name) << test.windowClass;
  }
}

TEST(DesktopEntries, FoldersFollowTheXDGRules) {
  using Paths = std::vector<std::filesystem::path>;
  EXPECT_EQ(DesktopEntries::applicationFolders("/home/u", std::nullopt, std::nullopt),
            (Paths{"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}));
  EXPECT_EQ(DesktopEntries::applicationFolders("/home/u", "relative", ""),
            (Paths{"/home/u/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications"}));
  EXPECT_EQ(DesktopEntries::applicationFolders("/home/u", "/data", "/a::relative:/b"),
            (Paths{"/data/applications", "/a/applications", "/b/applications"}));
}

}  // namespace
}  // namespace tovik::desktop
