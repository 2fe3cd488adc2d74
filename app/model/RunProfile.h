#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/settings/Defaults.h"

namespace tovik {
class DefaultsSuite;
class MemoryDefaults;
}  // namespace tovik

namespace tovik::app {

// A QA build honours every launch switch; a release build only the two shipped ones.
// TOVIK_QA_BUILD is the CMake option of the same name.
inline constexpr bool qaBuild = TOVIK_QA_BUILD != 0;

// The launch switches of the program (an argument "-" + name followed by the value).
namespace LaunchSwitchNames {
inline constexpr const char* demoHUD = "TovikDemoHUD";
inline constexpr const char* showSettings = "TovikShowSettings";
inline constexpr const char* showOnboarding = "TovikShowOnboarding";
inline constexpr const char* appearance = "TovikAppearance";
inline constexpr const char* quitAfterSeconds = "TovikQuitAfterSeconds";
inline constexpr const char* hudScenario = "TovikHUDScenario";
inline constexpr const char* useMock = "TovikUseMock";
inline constexpr const char* snapshotDir = "TovikSnapshotDir";
inline constexpr const char* mockReadiness = "TovikMockReadiness";
}  // namespace LaunchSwitchNames

// Reads switches from an argument list (the first element is the program's path).
namespace LaunchArguments {
// This process's arguments, read afresh from /proc/self/cmdline.
std::vector<std::string> process();
std::optional<std::string> value(const std::string& name, const std::vector<std::string>& arguments, bool qaBuild);
// "1", "true" or "yes" in any letter case.
bool isOn(const std::string& name, const std::vector<std::string>& arguments, bool qaBuild);
// A decimal number; 0 when absent, not a number in full (leading blanks included), or not finite.
double number(const std::string& name, const std::vector<std::string>& arguments, bool qaBuild);
// The same on this process's arguments, as this build honours them.
inline bool isOn(const std::string& name) { return isOn(name, process(), qaBuild); }
inline double number(const std::string& name) { return number(name, process(), qaBuild); }
}  // namespace LaunchArguments

struct LaunchOptions {
  bool demoHUD = false;
  bool showSettings = false;
  bool showOnboarding = false;
  std::optional<std::string> appearance;

  static LaunchOptions read(const std::vector<std::string>& arguments, bool qaBuild);
  static LaunchOptions current() { return read(LaunchArguments::process(), qaBuild); }
  bool operator==(const LaunchOptions&) const = default;
};

// What kind of run this process is, decided from its switches. A QA run (demo backend, a
// smoke-test time or a quit-after time) keeps every own defaults key in a per-process suite
// seeded with the user's settings as fallbacks, so it never writes the user's domain.
class QARun {
 public:
  struct Inputs {
    std::vector<std::string> arguments;
    bool qaBuild = app::qaBuild;
    long processId = 0;
    Defaults* userDefaults = nullptr;  // the application's own domain; outlives the run
    std::filesystem::path temporaryFolder;
  };

  explicit QARun(Inputs inputs);
  ~QARun();
  QARun(const QARun&) = delete;
  QARun& operator=(const QARun&) = delete;

  // The process's own, built on first use from its arguments and the user's domain.
  static QARun& shared();

  double smokeTestSeconds() const { return smokeTestSeconds_; }
  bool usesMock() const { return usesMock_; }
  bool isActive() const { return isActive_; }
  const std::string& suiteName() const { return suiteName_; }

  // The run's suite, made on first use. When no suite can be made, a domain in memory seeded
  // the same way takes its place: the run still never writes the user's settings.
  Defaults& defaults();
  // The folder of the suite's file; absent while none exists or when it lives in memory.
  std::optional<std::filesystem::path> suiteFolder() const;
  // At quit: removes the suite and its folder. Outside a QA run nothing.
  void removeDefaults();

  // Where every own defaults key goes: the suite in a QA run, else the user's domain.
  Defaults& profileDefaults();

 private:
  Inputs inputs_;
  double smokeTestSeconds_ = 0;
  bool usesMock_ = false;
  bool isActive_ = false;
  std::string suiteName_;
  std::once_flag made_;
  std::unique_ptr<DefaultsSuite> suite_;
  std::unique_ptr<MemoryDefaults> memory_;
};

// The application's own defaults domain of this user ($XDG_CONFIG_HOME/Tovik/defaults.json),
// one per process.
Defaults& userDefaults();

namespace RunProfile {
// Every defaults key of the program's own is read and written here.
inline Defaults& defaults() { return QARun::shared().profileDefaults(); }
}  // namespace RunProfile

}  // namespace tovik::app
