/*
 * Reads the process's switches, decides from them what kind of run this is, and hands out the
 * defaults domain that goes with it. The QARun constructor settles the kind of run once; later
 * calls only consult the flags. Storage is made lazily on the first call to defaults(), with a
 * suite on disk preferred and a domain in memory as the substitute. An ordinary run with a user
 * domain makes neither through profileDefaults() and gets that domain itself.
 */
#include "app/model/RunProfile.h"

#include <unistd.h>

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include "core/settings/MemoryDefaults.h"
#include "core/support/LaunchSwitches.h"
#include "core/support/TovikLog.h"
#include "platform/defaults/FileDefaults.h"

namespace tovik::app {

namespace LaunchArguments {

std::vector<std::string> process() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    // Each argument ends in a NUL, so "a\0-b\0" gives "a" and "-b", and an empty argument is kept
    // as an empty string. A file that cannot be read leaves the list empty.
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

std::optional<std::string> value(const std::string& name, const std::vector<std::string>& arguments, bool qaBuild) {
  return LaunchSwitches::value(name, arguments, qaBuild);
}

bool isOn(const std::string& name, const std::vector<std::string>& arguments, bool qaBuild) {
  return LaunchSwitches::isOn(value(name, arguments, qaBuild));
}

double number(const std::string& name, const std::vector<std::string>& arguments, bool qaBuild) {
  std::optional<std::string> text = value(name, arguments, qaBuild);
  if (!text) return 0;
  // from_chars reads no locale and skips no blanks, so " 30" and "0,5" are refused.
  double result = 0;
  const char* first = text->data();
  const char* last = first + text->size();
  auto [end, error] = std::from_chars(first, last, result);
  // Each test catches a different input: "12abc" stops before its end, and "inf" parses without
  // error but is not finite.
  if (error != std::errc() || end != last || !std::isfinite(result)) return 0;
  return result;
}

}  // namespace LaunchArguments

LaunchOptions LaunchOptions::read(const std::vector<std::string>& arguments, bool qaBuild) {
  LaunchOptions options;
  options.demoHUD = LaunchArguments::isOn(LaunchSwitchNames::demoHUD, arguments, qaBuild);
  options.showSettings = LaunchArguments::isOn(LaunchSwitchNames::showSettings, arguments, qaBuild);
  options.showOnboarding = LaunchArguments::isOn(LaunchSwitchNames::showOnboarding, arguments, qaBuild);
  options.appearance = LaunchArguments::value(LaunchSwitchNames::appearance, arguments, qaBuild);
  return options;
}

QARun::QARun(Inputs inputs) : inputs_(std::move(inputs)) {
  const auto& args = inputs_.arguments;
  const bool qa = inputs_.qaBuild;
  smokeTestSeconds_ = LaunchSwitches::smokeTestSeconds(args, qa).value_or(0);
  // smokeTestSeconds_ has to be set first because it is read here. A quit-after time alone makes
  // the run active below without the mock.
  usesMock_ = LaunchArguments::isOn(LaunchSwitchNames::demoHUD, args, qa) ||
              LaunchArguments::value(LaunchSwitchNames::snapshotDir, args, qa).has_value() ||
              LaunchArguments::value(LaunchSwitchNames::hudScenario, args, qa).has_value() ||
              LaunchArguments::isOn(LaunchSwitchNames::useMock, args, qa) || smokeTestSeconds_ > 0;
  isActive_ = usesMock_ || LaunchArguments::number(LaunchSwitchNames::quitAfterSeconds, args, qa) > 0;
  suiteName_ = DefaultsSuite::qaName(inputs_.processId);
}

// Defined here because the header only forward-declares the two types that the unique_ptr members
// must delete.
QARun::~QARun() = default;

QARun& QARun::shared() {
  // The object is never deleted, so it outlasts static destruction at exit; removal of the suite
  // has to come from removeDefaults().
  static QARun* run = [] {
    std::error_code ignored;
    std::filesystem::path temporary = std::filesystem::temp_directory_path(ignored);
    if (temporary.empty()) temporary = "/tmp";
    return new QARun(Inputs{LaunchArguments::process(), qaBuild, static_cast<long>(::getpid()), &userDefaults(), temporary});
  }();
  return *run;
}

Defaults& QARun::defaults() {
  // Catching inside the callable lets call_once count it as done, so a failed suite is not retried
  // and the run stays with one store.
  std::call_once(made_, [this] {
    Defaults::Snapshot seed;
    if (inputs_.userDefaults) seed = inputs_.userDefaults->persistentDomain();
    try {
      suite_ = std::make_unique<DefaultsSuite>(suiteName_, inputs_.temporaryFolder);
      suite_->defaults().registerFallbacks(seed);
    } catch (const std::exception& error) {
      TovikLog::shared().error(std::string("QA run: no defaults suite, keeping settings in memory: ") + error.what());
      memory_ = std::make_unique<MemoryDefaults>();
      memory_->registerFallbacks(seed);
    }
  });
  if (suite_) return suite_->defaults();
  return *memory_;
}

std::optional<std::filesystem::path> QARun::suiteFolder() const {
  if (!suite_) return std::nullopt;
  return suite_->folder();
}

void QARun::removeDefaults() {
  if (!isActive_) return;
  if (suite_) suite_->remove();
  if (memory_) {
    for (const auto& [key, value] : memory_->persistentDomain()) memory_->remove(key);
  }
}

Defaults& QARun::profileDefaults() {
  // Without a user domain there is nothing else to hand out, so even an ordinary run gets a store
  // of its own.
  if (isActive_ || !inputs_.userDefaults) return defaults();
  return *inputs_.userDefaults;
}

Defaults& userDefaults() {
  static FileDefaults* defaults = [] {
    std::optional<std::filesystem::path> file =
        DefaultsLocation::domainFile(DefaultsLocation::folder(), Product::bundleIdentifier);
    return new FileDefaults(*file);
  }();
  return *defaults;
}

}  // namespace tovik::app
