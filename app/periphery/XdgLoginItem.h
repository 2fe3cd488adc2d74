#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/backend/LoginItem.h"
#include "core/support/TovikPaths.h"

namespace tovik::app {

// Launch at login through the XDG autostart folder: our entry is
// "$XDG_CONFIG_HOME/autostart/tovik.desktop" (else under ~/.config), named as the program's
// desktop entry is, so the desktop's own startup list sees one program; written whole into a
// temporary file and renamed into place. Enabled = our file exists without "Hidden=true";
// unregistering deletes our file only (a user's or another program's entry is never touched).
// Registering throws std::system_error when the file cannot be written.
class XdgLoginItem final : public LoginItem {
 public:
  static constexpr const char* fileName = "tovik.desktop";
  // The name earlier versions wrote.
  static constexpr const char* oldFileName = "app.tovik.mac.desktop";

  // `program`: the absolute path the desktop starts at login.
  XdgLoginItem(std::filesystem::path program, TovikPaths::Environment environment);

  // The program's own: $APPIMAGE when it runs from one, else /proc/self/exe; the process's
  // environment.
  static std::shared_ptr<XdgLoginItem> forThisProgram();
  // The running program: $APPIMAGE (absolute) when it runs from one, else /proc/self/exe.
  static std::filesystem::path thisProgram();

  std::filesystem::path entryPath() const;

  // An entry of the old name becomes ours: renamed to the new name, or removed when an entry of
  // the new name is already there. What was done, for the log; none when there was nothing.
  // Never throws: a failure is reported in the text and the old entry stays.
  std::optional<std::string> moveOldEntry();

  Status status() override;
  void registerItem() override;
  void unregisterItem() override;

  // The entry's text for `program`.
  static std::string entryText(const std::filesystem::path& program);
  // One argument of an Exec line, quoted by the Desktop Entry rules: in double quotes when it
  // holds a reserved character, with '"', '`', '$' and '\' escaped by a backslash; then every
  // '\' doubled and '%' written "%%" for the string value the key holds.
  static std::string quotedExecArgument(std::string_view argument);

 private:
  std::filesystem::path program_;
  TovikPaths::Environment environment_;
};

}  // namespace tovik::app
