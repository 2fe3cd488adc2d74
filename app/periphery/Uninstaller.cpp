#include "app/periphery/Uninstaller.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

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

bool present(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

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

}  // namespace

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
  if (!present(location)) return 0;
  if (!error) error = std::make_error_code(std::errc::operation_not_permitted);
  const std::string line = "Uninstall: an item was not removed, error " + ErrorCode::code(std::system_error(error));
  if (systemLog) {
    systemLog(line);
  } else {
    TovikLog::syslogMirror(TovikLog::Level::info, line);
  }
  return 1;
}

std::int32_t Uninstaller::resetPermissions(const std::string&) { return -1; }

fs::path Uninstaller::bundleLocation(const fs::path& program) {
  if (isAppImage(program)) return program;
  const fs::path folder = program.parent_path();
  return folder;
}

bool Uninstaller::canMoveToTrash(const fs::path& bundle) {
  std::error_code error;
  const bool appImage = isAppImage(bundle) && fs::symlink_status(bundle, error).type() == fs::file_type::regular;
  if (!appImage && !isInstallFolder(bundle)) return false;
  const fs::path parent = bundle.parent_path();
  struct statvfs volume {};
  if (::statvfs(parent.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) return false;
  return ::access(parent.c_str(), W_OK) == 0;
}

std::int64_t Uninstaller::directorySize(const fs::path& folder) {
  std::int64_t total = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error), end;
       !error && it != end; it.increment(error)) {
    struct stat facts {};
    if (::lstat(it->path().c_str(), &facts) != 0 || !S_ISREG(facts.st_mode)) continue;
    total += static_cast<std::int64_t>(facts.st_blocks) * 512;
  }
  return total;
}

UninstallAlertContent Uninstaller::alertFor(const std::optional<fs::path>& bundle, const std::vector<fs::path>& notRemoved) {
  UninstallAlertContent content{notRemoved.empty() ? tr("Данные Tovik удалены") : tr("Не все данные Tovik удалены"),
                                {}, tr("Готово"), std::nullopt};
  if (!notRemoved.empty()) {
    std::string paths;
    for (const fs::path& location : notRemoved) paths += "\n" + location.string();
    content.informativeText = tr("Не удалось удалить — удалите сами:%@", paths);
  }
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
  if (environment_.inProgressFlag->exchange(true)) return;
  logLine("Uninstall started");
  backend.willTerminate();
  if (environment_.telemetry) environment_.telemetry->setEnabled(false);

  if (environment_.loginItem) {
    try {
      if (environment_.loginItem->status() != LoginItem::Status::notRegistered) environment_.loginItem->unregisterItem();
    } catch (const std::exception& error) {
      logLine("Uninstall: login item not removed, error " + ErrorCode::code(error));
    }
  }
  const std::int32_t permissions = resetPermissions(Product::bundleIdentifier);

  const TovikPaths::Environment& paths = environment_.paths;
  const SystemLog systemLog = [this](const std::string& line) { systemLine(line); };
  // What stays is named to the user; the preferences are not counted in the log's sum.
  std::vector<fs::path> notRemoved;
  const auto removeEach = [&](const std::vector<fs::path>& locations) {
    int failed = 0;
    for (const fs::path& location : locations) {
      if (remove(location, paths, systemLog) == 0) continue;
      ++failed;
      notRemoved.push_back(location);
    }
    return failed;
  };
  int failures = removeEach(dataLocations(paths));
  logLine("Uninstall: data removed (failures " + std::to_string(failures) + "), tccutil exit " +
          std::to_string(permissions));
  failures += removeEach(logLocations(paths));
  removeEach({preferencesLocation(paths)});
  systemLine("Uninstall: data removed, failures " + std::to_string(failures));

  const fs::path bundle = bundleLocation(environment_.program);
  if (!canMoveToTrash(bundle)) {
    systemLine("Uninstall: app not moved to Trash (not removable from where it runs)");
    finish(bundle, notRemoved);
    return;
  }
  try {
    environment_.moveToTrash(bundle);
  } catch (const std::exception& error) {
    systemLine("Uninstall: app not moved to Trash, error " + ErrorCode::code(error));
    finish(bundle, notRemoved);
    return;
  }
  systemLine("Uninstall: app moved to Trash");
  finish(std::nullopt, notRemoved);
}

void Uninstaller::finish(const std::optional<fs::path>& appLeftAt, const std::vector<fs::path>& notRemoved) {
  const bool somethingStayed = appLeftAt || !notRemoved.empty();
  if (somethingStayed && environment_.showAlert && environment_.showAlert(alertFor(appLeftAt, notRemoved)) && appLeftAt &&
      environment_.reveal) {
    try {
      environment_.reveal(*appLeftAt);
    } catch (const std::exception& error) {
      systemLine("Uninstall: folder not shown, error " + ErrorCode::code(error));
    }
  }
  if (environment_.quit) environment_.quit();
}

}  // namespace tovik::app
