/*
 * Carries out an uninstall: the backend and the telemetry stop first, then the data, log and
 * preferences folders go, then the program itself is moved to the Trash, and finish() reports what
 * stayed and quits. The static helpers answer questions about paths and keep no state. run()
 * strings them together and gathers two lists, what was not removed and what removed links led to,
 * which alertFor() turns into text. A folder that cannot be removed is noted and the run goes on
 * with the next one.
 */
#include "app/periphery/Uninstaller.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "app/model/Localization.h"
#include "app/model/TelemetryService.h"
#include "app/model/TovikBackend.h"
#include "core/error/ErrorCode.h"
#include "core/support/GuardedRemoval.h"
#include "speech/ResourceBundle.h"

namespace tovik::app {
namespace fs = std::filesystem;
namespace {

std::atomic<bool> processFlag{false};

// Looks at the entry itself and not through it, so a link whose target is gone still counts as
// present.
bool present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// Judges the name alone, case included; callers that need a real file test that themselves. The
// size test also keeps the subtraction below from wrapping on a short name.
bool isAppImage(const fs::path& path) {
  const std::string name = path.filename().string();
  const std::string suffix = ".AppImage";
  return name.rfind(Product::name, 0) == 0 && name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// An install folder "Tovik": a real folder holding a program file and the speech resources.
bool isInstallFolder(const fs::path& folder) {
  std::error_code error;
  if (folder.filename() != Product::name || fs::symlink_status(folder, error).type() != fs::file_type::directory) {
    return false;
  }
  const bool resources = fs::is_directory(folder / std::string(speech::ResourceBundle::folderName), error);
  bool program = false;
  // One regular file its owner may execute is enough. Only the top level is searched, and a link
  // to a program does not count, since its own status is that of a link.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::file_status status = it->symlink_status(error);
    if (!error && status.type() == fs::file_type::regular &&
        (status.permissions() & fs::perms::owner_exec) != fs::perms::none) {
      program = true;
      break;
    }
  }
  return resources && program;
}

// A link as seen before the removal. The target has to be resolved at that time, because a removed
// link can no longer tell where it led.
struct Link {
  fs::path at;
  fs::path leadsTo;  // resolved through every link
};

// The links at or below `location`, found without following any: removing a link leaves what
// it leads to (a dotfile folder, models kept on another disk). Dangling links lead nowhere.
std::vector<Link> linksIn(const fs::path& location) {
  std::vector<Link> links;
  const auto add = [&links](const fs::path& link) {
    std::error_code error;
    // canonical() fails when the target does not exist, which is how dangling links drop out.
    fs::path target = fs::canonical(link, error);
    if (!error) links.push_back({link, std::move(target)});
  };
  std::error_code error;
  const fs::file_type type = fs::symlink_status(location, error).type();
  if (type == fs::file_type::symlink) add(location);
  // A location that is itself a link ends here: it was recorded above, and what lies behind it
  // belongs to the target.
  if (type != fs::file_type::directory) return links;
  // Without the option to follow directory links, the walk reports a linked folder but does not
  // descend into it.
  for (fs::recursive_directory_iterator it(location, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    std::error_code ignored;
    if (it->is_symlink(ignored)) add(it->path());
  }
  return links;
}

}  // namespace

// An unset flag falls back to the process's own, so run() can use the pointer without a test.
// inProgress() reads only the process's flag, so a flag supplied by the caller does not show
// there.
Uninstaller::Uninstaller(Environment environment) : environment_(std::move(environment)) {
  if (!environment_.inProgressFlag) environment_.inProgressFlag = &processFlag;
}

bool Uninstaller::inProgress() { return processFlag.load(); }

void Uninstaller::logLine(const std::string& message) const { writeLog(environment_.log, TovikLog::Level::info, message); }

void Uninstaller::systemLine(const std::string& message) const {
  if (environment_.systemLog) {
    environment_.systemLog(message);
  } else {
    TovikLog::syslogMirror(TovikLog::Level::info, message);
  }
}

std::vector<fs::path> Uninstaller::dataLocations(const TovikPaths::Environment& paths) {
  return {TovikPaths::applicationSupport(paths), TovikPaths::caches(paths)};
}

std::vector<fs::path> Uninstaller::logLocations(const TovikPaths::Environment& paths) {
  // The crash reports are written inside it (DiagnosticReports).
  return {TovikPaths::logsDirectory(TovikPaths::stateBase(paths))};
}

fs::path Uninstaller::preferencesLocation(const TovikPaths::Environment& paths) {
  return TovikPaths::configBase(paths) / Product::name;
}

int Uninstaller::removePreferences(const TovikPaths::Environment& paths, const SystemLog& systemLog) {
  return remove(preferencesLocation(paths), paths, systemLog);
}

int Uninstaller::remove(const fs::path& location, const TovikPaths::Environment& paths, const SystemLog& systemLog) {
  if (!present(location)) return 0;
  std::error_code error;
  GuardedRemoval::removeEntry(location, location.filename().string(), paths, error);
  // Success is judged by looking again: an item that is gone counts as removed even if the call
  // reported an error.
  if (!present(location)) return 0;
  // The item stayed although no error was given, so a general one is filled in to give the line
  // below a code.
  if (!error) error = std::make_error_code(std::errc::operation_not_permitted);
  // The location is left out of this line; run() names it to the user in the alert instead.
  const std::string line = "Uninstall: an item was not removed, error " + ErrorCode::code(std::system_error(error));
  if (systemLog) {
    systemLog(line);
  } else {
    TovikLog::syslogMirror(TovikLog::Level::info, line);
  }
  return 1;
}

std::int32_t Uninstaller::resetPermissions(const std::string&) { return -1; }

// For example, /opt/Tovik/tovik gives /opt/Tovik when that folder also holds the resources, while
// /usr/local/bin/tovik stays the file itself.
fs::path Uninstaller::bundleLocation(const fs::path& program) {
  if (isAppImage(program)) return program;
  // A folder such as ~/.local/bin or /usr/local/bin holds other programs too: only a folder of
  // our own stands for the program.
  const fs::path folder = program.parent_path();
  return isInstallFolder(folder) ? folder : program;
}

bool Uninstaller::canMoveToTrash(const fs::path& bundle) {
  std::error_code error;
  // The type test turns away a link that merely bears an AppImage name.
  const bool appImage = isAppImage(bundle) && fs::symlink_status(bundle, error).type() == fs::file_type::regular;
  if (!appImage && !isInstallFolder(bundle)) return false;
  // Moving an entry changes the folder that holds it, so the parent's volume and write permission
  // decide, not the bundle's own.
  const fs::path parent = bundle.parent_path();
  struct statvfs volume {};
  // A failed statvfs() refuses nothing by itself; the access() test then decides alone.
  if (::statvfs(parent.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) return false;
  return ::access(parent.c_str(), W_OK) == 0;
}

std::int64_t Uninstaller::directorySize(const fs::path& folder) {
  std::int64_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    struct stat facts {};
    // lstat() reports a link as a link, so it adds nothing, and neither do the folders' own
    // blocks.
    if (::lstat(it->path().c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) continue;
    // st_blocks counts units of 512 bytes whatever the volume's block size: a file of 1 byte held
    // in one 4096-byte block adds 8 × 512 = 4096.
    total += static_cast<std::int64_t>(facts.st_blocks) * 512;
  }
  return total;
}

UninstallAlertContent Uninstaller::alertFor(const std::optional<fs::path>& bundle, const std::vector<fs::path>& notRemoved,
                                            const std::vector<fs::path>& keptWhereLinksLed) {
  // The title speaks of the data alone, so a program left behind does not change it.
  const bool allGone = notRemoved.empty() && keptWhereLinksLed.empty();
  UninstallAlertContent content{allGone ? tr("Данные Tovik удалены") : tr("Не все данные Tovik удалены"), {}, tr("Готово"),
                                std::nullopt};
  const auto oneToALine = [](const std::vector<fs::path>& locations) {
    std::string lines;
    for (const fs::path& location : locations) lines += "\n" + location.string();
    return lines;
  };
  if (!notRemoved.empty()) content.informativeText = tr("Не удалось удалить — удалите сами:%@", oneToALine(notRemoved));
  if (!keptWhereLinksLed.empty()) {
    if (!content.informativeText.empty()) content.informativeText += "\n\n";
    content.informativeText +=
        tr("Удалены только ссылки, а то, куда они вели, оставлено как было:%@", oneToALine(keptWhereLinksLed));
  }
  // The second button is offered only here, because the program's location is the one finish() can
  // reveal.
  if (bundle) {
    if (!content.informativeText.empty()) content.informativeText += "\n\n";
    content.informativeText +=
        tr("Tovik не смог переместить себя в Корзину. Перетащите его туда сами — он находится здесь: %@", bundle->string());
    content.revealTitle = tr("Показать в папке");
  }
  return content;
}

void Uninstaller::run(TovikBackend& backend, bool isQARun) {
  if (isQARun) {
    logLine("Uninstall skipped: QA run");
    return;
  }
  // exchange() sets the flag and gives its former value in one step, so of two calls only the
  // first goes on. The flag stays set afterwards, even when something could not be removed.
  if (environment_.inProgressFlag->exchange(true)) return;
  logLine("Uninstall started");
  // Must come before the removals: work still running could write files back into the folders
  // being deleted.
  backend.willTerminate();
  if (environment_.telemetry) environment_.telemetry->setEnabled(false);

  if (environment_.loginItem) {
    try {
      if (environment_.loginItem->status() != LoginItem::Status::notRegistered) environment_.loginItem->unregisterItem();
    } catch (const std::exception& error) {
      // The failure is only logged: it neither stops the uninstall nor enters the failure count or
      // the alert.
      logLine("Uninstall: login item not removed, error " + ErrorCode::code(error));
    }
  }
  const std::int32_t permissions = resetPermissions(Product::bundleIdentifier);

  const TovikPaths::Environment& paths = environment_.paths;
  const SystemLog systemLog = [this](const std::string& line) { systemLine(line); };
  // What stays is named to the user; the preferences are not counted in the log's sum. Links
  // are removed, never followed, so what a removed link led to stays too.
  std::vector<fs::path> notRemoved;
  std::vector<Link> removedLinks;
  const auto removeEach = [&](const std::vector<fs::path>& locations) {
    int failed = 0;
    for (const fs::path& location : locations) {
      // Listed before the removal, since afterwards neither the links nor their targets can be
      // read.
      const std::vector<Link> links = linksIn(location);
      const int notGone = remove(location, paths, systemLog);
      for (const Link& link : links) {
        // In a folder removed only in part, a link still in its place is not reported as removed.
        if (!present(link.at)) removedLinks.push_back(link);
      }
      if (notGone == 0) continue;
      ++failed;
      notRemoved.push_back(location);
    }
    return failed;
  };
  int failures = removeEach(dataLocations(paths));
  // Written before the log folder goes, so it counts the data folders only. If one of them and the
  // logs fail, this line says 1 and the system line below says 2.
  logLine("Uninstall: data removed (failures " + std::to_string(failures) + "), tccutil exit " +
          std::to_string(permissions));
  failures += removeEach(logLocations(paths));
  removeEach({preferencesLocation(paths)});
  systemLine("Uninstall: data removed, failures " + std::to_string(failures));
  // Checked once everything went: a link may lead into another of the removed folders.
  std::vector<fs::path> keptWhereLinksLed;
  for (const Link& link : removedLinks) {
    // Targets are canonical paths, so two links to the same place compare equal and name it once.
    if (present(link.leadsTo) &&
        std::find(keptWhereLinksLed.begin(), keptWhereLinksLed.end(), link.leadsTo) == keptWhereLinksLed.end()) {
      keptWhereLinksLed.push_back(link.leadsTo);
    }
  }

  const fs::path bundle = bundleLocation(environment_.program);
  if (!canMoveToTrash(bundle)) {
    systemLine("Uninstall: app not moved to Trash (not removable from where it runs)");
    finish(bundle, notRemoved, keptWhereLinksLed);
    return;
  }
  try {
    // An unset function throws std::bad_function_call here, which the handler below treats like
    // any other failure to move.
    environment_.moveToTrash(bundle);
  } catch (const std::exception& error) {
    systemLine("Uninstall: app not moved to Trash, error " + ErrorCode::code(error));
    finish(bundle, notRemoved, keptWhereLinksLed);
    return;
  }
  systemLine("Uninstall: app moved to Trash");
  // No location means the program is gone, so an alert appears only if data or link targets
  // stayed.
  finish(std::nullopt, notRemoved, keptWhereLinksLed);
}

void Uninstaller::finish(const std::optional<fs::path>& appLeftAt, const std::vector<fs::path>& notRemoved,
                         const std::vector<fs::path>& keptWhereLinksLed) {
  const bool somethingStayed = appLeftAt || !notRemoved.empty() || !keptWhereLinksLed.empty();
  // The order of the tests matters: the alert is shown only when something stayed, and its answer
  // counts only if there is a program location to reveal.
  if (somethingStayed && environment_.showAlert &&
      environment_.showAlert(alertFor(appLeftAt, notRemoved, keptWhereLinksLed)) && appLeftAt && environment_.reveal) {
    try {
      environment_.reveal(*appLeftAt);
    } catch (const std::exception& error) {
      systemLine("Uninstall: folder not shown, error " + ErrorCode::code(error));
    }
  }
  // A failed reveal is caught above, so it does not keep the program from quitting.
  if (environment_.quit) environment_.quit();
}

}  // namespace tovik::app
