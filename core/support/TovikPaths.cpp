/*
 * Turns an Environment snapshot into folder paths by string work alone. Each base function takes
 * its XDG variable when usable accepts it and otherwise builds on home; the more specific paths
 * append product names to a base. The file system is not consulted, so a returned folder may not
 * exist yet.
 */
#include "core/support/TovikPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace tovik::TovikPaths {
namespace {

// Copies the value, because the storage getenv returns can change when the environment does.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Only an absolute path passes: "/data" is accepted, while "data", "" and an unset variable all
// lead to the fallback.
bool usable(const std::optional<std::string>& value) { return value && !value->empty() && (*value)[0] == '/'; }

Path home(const Environment& environment) {
  if (usable(environment.home)) return *environment.home;
  // Without $HOME, the account's home folder.
  std::vector<char> buffer(16384);
  // The strings in entry point into buffer, so pw_dir has to be copied into the returned Path
  // before buffer goes out of scope.
  passwd entry{};
  passwd* result = nullptr;
  // getpwuid_r also returns 0 when the user has no entry, leaving result null, so both are
  // checked.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir &&
      result->pw_dir[0] == '/') {
    return result->pw_dir;
  }
  // With no home folder at all, the fallbacks start at the root, such as "/.local/state".
  return "/";
}

}  // namespace

Environment Environment::fromProcess() {
  // The values are matched to the fields of Environment by position, so this order must follow the
  // struct's declaration.
  return {variable("HOME"),           variable("XDG_DATA_HOME"),   variable("XDG_STATE_HOME"),
          variable("XDG_CONFIG_HOME"), variable("XDG_RUNTIME_DIR"), variable("XDG_CACHE_HOME")};
}

Path applicationSupportBase(const Environment& environment) {
  if (usable(environment.xdgDataHome)) return *environment.xdgDataHome;
  return home(environment) / ".local" / "share";
}

Path applicationSupport(const Environment& environment) {
  return applicationSupportBase(environment) / Product::name;
}

Path models(const Environment& environment) { return applicationSupport(environment) / "Models"; }

Path stateBase(const Environment& environment) {
  if (usable(environment.xdgStateHome)) return *environment.xdgStateHome;
  return home(environment) / ".local" / "state";
}

Path configBase(const Environment& environment) {
  if (usable(environment.xdgConfigHome)) return *environment.xdgConfigHome;
  return home(environment) / ".config";
}

Path cacheBase(const Environment& environment) {
  if (usable(environment.xdgCacheHome)) return *environment.xdgCacheHome;
  return home(environment) / ".cache";
}

Path caches(const Environment& environment) { return cacheBase(environment) / Product::bundleIdentifier; }

Path problemReports(const Environment& environment) {
  if (usable(environment.xdgRuntimeDir)) return Path(*environment.xdgRuntimeDir) / "Tovik Reports";
  return cacheBase(environment) / Product::bundleIdentifier / "Reports";
}

Path diagnosticReports(const Environment& environment) {
  return stateBase(environment) / Product::name / "DiagnosticReports";
}

// A profile root replaces the whole location and stateBase is then unused: "/p" gives "/p/Logs",
// whatever the state folder is.
Path logsDirectory(const Path& stateBase, const std::optional<Path>& profileRoot) {
  if (profileRoot) return *profileRoot / "Logs";
  return stateBase / Product::name;
}

}  // namespace tovik::TovikPaths
