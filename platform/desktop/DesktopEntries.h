#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovik::desktop {

// The applications the desktop knows, from their desktop entries, looked up by the window
// class that stands for an application here: the entry whose id is the class (letter case
// aside), else the first whose StartupWMClass is the class, else the one whose Exec starts a
// program of the class's name (letter case aside; one starting it with no arguments but field
// codes first): a GTK program's class is its program name with a capital ("Mousepad"), while
// its entry is named by its application id ("org.xfce.mousepad.desktop"). Its Name (the
// untranslated one) is the application's name.
// Entries marked Hidden are deleted ones and do not count.
//
// The entries are read at the first lookup and again whenever one of the folders has changed
// (its modification time), so an application installed meanwhile is found. Not thread-safe.
class DesktopEntries {
 public:
  // "applications" in $XDG_DATA_HOME (else ~/.local/share), then in each folder of
  // $XDG_DATA_DIRS (else /usr/local/share and /usr/share): earlier folders win for one id.
  static std::vector<std::filesystem::path> applicationFolders();
  // The same from given values (an unset or empty variable as missing).
  static std::vector<std::filesystem::path> applicationFolders(const std::optional<std::string>& home,
                                                               const std::optional<std::string>& dataHome,
                                                               const std::optional<std::string>& dataDirs);

  explicit DesktopEntries(std::vector<std::filesystem::path> folders = applicationFolders());

  std::optional<std::string> applicationName(const std::string& windowClass);

 private:
  struct Entry {
    std::string name;
    std::string startupWMClass;
  };
  void refreshIfChanged();
  void read();

  std::vector<std::filesystem::path> folders_;
  std::vector<std::optional<std::filesystem::file_time_type>> stamps_;
  bool read_ = false;
  std::map<std::string, Entry> byID_;  // lower-cased id without ".desktop"
  std::map<std::string, std::string> byWMClass_;
  struct ProgramEntry {
    std::string name;
    bool plain = false;  // started with no arguments but field codes
  };
  std::map<std::string, ProgramEntry> byProgram_;  // by the lower-cased file name Exec starts
};

}  // namespace tovik::desktop
