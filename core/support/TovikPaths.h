#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovik {

// The product's fixed identity.
namespace Product {
inline constexpr const char* name = "Tovik";
inline constexpr const char* bundleIdentifier = "app.tovik.mac";
}  // namespace Product

// Where the program keeps its data, its speech models and its logs, on the XDG base
// folders: application data under $XDG_DATA_HOME (else ~/.local/share), logs and other state
// under $XDG_STATE_HOME (else ~/.local/state), preferences under $XDG_CONFIG_HOME (else
// ~/.config), passing files under $XDG_RUNTIME_DIR (else the cache, $XDG_CACHE_HOME or
// ~/.cache). Following the XDG rules, an unset, empty or relative variable is ignored. Every
// member computes its path on each use; none creates a folder.
namespace TovikPaths {

using Path = std::filesystem::path;

// The inputs, so that tests can pass their own; fromProcess() reads the process's.
struct Environment {
  std::optional<std::string> home = std::nullopt;
  std::optional<std::string> xdgDataHome = std::nullopt;
  std::optional<std::string> xdgStateHome = std::nullopt;
  std::optional<std::string> xdgConfigHome = std::nullopt;
  std::optional<std::string> xdgRuntimeDir = std::nullopt;
  std::optional<std::string> xdgCacheHome = std::nullopt;
  static Environment fromProcess();
};

Path applicationSupportBase(const Environment& environment = Environment::fromProcess());
Path applicationSupport(const Environment& environment = Environment::fromProcess());
Path models(const Environment& environment = Environment::fromProcess());
Path stateBase(const Environment& environment = Environment::fromProcess());
// $XDG_CONFIG_HOME, else ~/.config: where the defaults domains live.
Path configBase(const Environment& environment = Environment::fromProcess());
// stateBase plus "Tovik" plus "DiagnosticReports": where the crash handler writes its reports.
Path diagnosticReports(const Environment& environment = Environment::fromProcess());
// $XDG_CACHE_HOME, else ~/.cache.
Path cacheBase(const Environment& environment = Environment::fromProcess());
// cacheBase plus "app.tovik.mac": the program's own caches, which clearing the history empties.
Path caches(const Environment& environment = Environment::fromProcess());
// Where problem-report archives wait for the user to hand them over: $XDG_RUNTIME_DIR plus
// "Tovik Reports", else cacheBase plus "app.tovik.mac" plus "Reports". Per user, never a
// shared temporary folder.
Path problemReports(const Environment& environment = Environment::fromProcess());
// With no profile root: stateBase plus "Tovik"; with one: the profile root plus "Logs".
Path logsDirectory(const Path& stateBase, const std::optional<Path>& profileRoot = std::nullopt);

}  // namespace TovikPaths
}  // namespace tovik
