#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backend/LoginItem.h"
#include "app/model/AppLog.h"
#include "core/support/TovikPaths.h"

namespace tovik::app {

class TelemetryService;
class TovikBackend;

// What the alert after an uninstall says when something stayed: the program, which could not go
// to the Trash, files that could not be removed, or what links among the removed items led to.
struct UninstallAlertContent {
  std::string message;
  std::string informativeText;
  std::string doneTitle;
  std::optional<std::string> revealTitle;  // the second button, when the location can be shown
  bool operator==(const UninstallAlertContent&) const = default;
};

// Removes the program and what it left on this computer when the user confirms the uninstall:
// stops the backend's work, switches the usage statistics off, removes the login item, deletes
// the data (the application data folder with the models, the caches), the logs (with the crash
// reports) and the preferences, each through the guarded removal, moves the program to the
// Trash where it may, tells the user where it is otherwise, and quits. There is no privacy
// database on this desktop: resetting permissions starts nothing and answers -1.
//
// The program's "bundle" is a "Tovik*.AppImage" file or an install folder named "Tovik" that
// holds the program and its resources; only such a thing in a writable folder goes to the
// Trash. A program anywhere else is named to the user as its own file. Main executor.
class Uninstaller {
 public:
  using Path = std::filesystem::path;
  using SystemLog = std::function<void(const std::string& message)>;

  struct Environment {
    TovikPaths::Environment paths = TovikPaths::Environment::fromProcess();
    TelemetryService* telemetry = nullptr;
    std::shared_ptr<LoginItem> loginItem;
    // The running program: the AppImage file, else the executable.
    Path program;
    // Moves a file or folder into the user's Trash; throws what stopped it.
    std::function<void(const Path&)> moveToTrash;
    // Shows the alert modally; true when the user chose its second button.
    std::function<bool(const UninstallAlertContent&)> showAlert;
    // Shows the location in a file manager; may throw.
    std::function<void(const Path&)> reveal;
    std::function<void()> quit;
    AppLog log = nullptr;             // log-file lines; unset: the shared file log
    SystemLog systemLog = nullptr;    // lines that must outlive the log file; unset: syslog
    // The flag the delegate reads; unset: the process's own.
    std::atomic<bool>* inProgressFlag = nullptr;
  };

  explicit Uninstaller(Environment environment);

  // The whole uninstall; in a QA run only the line "Uninstall skipped: QA run". A second call
  // while one is under way does nothing.
  void run(TovikBackend& backend, bool isQARun);

  // Process-wide: set when an uninstall begins, never reset.
  static bool inProgress();

  // What is removed, in order.
  static std::vector<Path> dataLocations(const TovikPaths::Environment& paths);
  static std::vector<Path> logLocations(const TovikPaths::Environment& paths);
  // The program's own preferences folder ($XDG_CONFIG_HOME/Tovik).
  static Path preferencesLocation(const TovikPaths::Environment& paths);
  // Removes the preferences folder; gives the failures (0 or 1).
  static int removePreferences(const TovikPaths::Environment& paths, const SystemLog& systemLog = nullptr);
  // 1 when an item that exists could not be removed (the reason goes to `systemLog`), else 0.
  static int remove(const Path& location, const TovikPaths::Environment& paths, const SystemLog& systemLog = nullptr);
  // -1: there is nothing to start on this desktop.
  static std::int32_t resetPermissions(const std::string& bundleIdentifier);

  // The "bundle" of a program: the AppImage file, the install folder named "Tovik" holding the
  // program and its resources, else the program file itself (never a shared folder).
  static Path bundleLocation(const Path& program);
  static bool canMoveToTrash(const Path& bundle);
  // Bytes the folder's files take on disk (st_blocks × 512), links not followed; 0 for a
  // folder that cannot be read.
  static std::int64_t directorySize(const Path& folder);

  // The alert for a program left at `bundle` (absent: it went to the Trash), the items that
  // could not be removed and what stays where removed links led; only the program's location
  // can be shown.
  static UninstallAlertContent alertFor(const std::optional<Path>& bundle, const std::vector<Path>& notRemoved = {},
                                        const std::vector<Path>& keptWhereLinksLed = {});

 private:
  void logLine(const std::string& message) const;
  void systemLine(const std::string& message) const;
  void finish(const std::optional<Path>& appLeftAt, const std::vector<Path>& notRemoved,
              const std::vector<Path>& keptWhereLinksLed);

  Environment environment_;
};

}  // namespace tovik::app
