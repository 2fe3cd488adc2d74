#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/AppLog.h"
#include "app/periphery/UpdateFeed.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/Observable.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"
#include "core/net/HttpClient.h"
#include "core/settings/Defaults.h"
#include "core/telemetry/SystemInfo.h"

namespace tovik::app {

// What the update window shows: an update found, or the answer to a check the user asked for.
struct UpdatePrompt {
  enum class Kind { updateFound, upToDate, failed };
  Kind kind = Kind::upToDate;
  UpdateItem update;            // for updateFound
  bool userInitiated = false;
  // For failed, when the feed's server is at fault: its error status, or 0 for an answer that
  // is no feed (nor a usable answer: a redirect loop, a redirect to http). Absent when the
  // server was not reached (or the check failed otherwise).
  std::optional<long> serverError;
  bool operator==(const UpdatePrompt&) const = default;
};

// The program's own update checker: reads an RSS feed of releases over https once a day
// without asking (and when the user asks), and offers the newest release's download page in
// a small window; nothing is downloaded or installed. The feed is the build's information key
// "SUFeedURL", or the "TovikUpdateFeedURL" launch switch, each counted only as an https
// address with a host. The last check's time is kept in the defaults ("SULastCheckTime"), so
// the daily schedule holds across restarts. Main executor; the request runs on a worker
// thread "app.tovik.update" through the shared HttpClient.
class AppUpdater {
 public:
  static constexpr double checkIntervalSeconds = 86400;
  static constexpr const char* lastCheckTimeKey = "SULastCheckTime";
  static constexpr double requestTimeoutSeconds = 60;

  struct Environment {
    Executor& executor;  // the main executor
    Clock& clock;
    Defaults& defaults;  // the program's own domain (RunProfile's)
    std::shared_ptr<HttpClient> http;
    // The value of the "TovikUpdateFeedURL" launch switch, if given.
    std::optional<std::string> feedOverride = std::nullopt;
    nlohmann::json informationKeys = BuildInfo::informationKeys();
    AppLog log = nullptr;  // unset: the shared file log
  };

  // Disabled (QA runs): canCheckForUpdates is true at once, and start() and checks do nothing.
  AppUpdater(bool enabled, Environment environment);
  AppUpdater(const AppUpdater&) = delete;
  AppUpdater& operator=(const AppUpdater&) = delete;
  ~AppUpdater();

  // Once, after launching: plans the daily checks (the first one a day after the last check,
  // at once when none was recorded) and checks at once when the feed was overridden. Without
  // a usable feed it logs "Updater did not start: <code>" and never checks.
  void start();
  // A check the user asked for: its answer shows in the window, whatever it is.
  void checkForUpdates();

  bool enabled() const { return enabled_; }
  // Whether this updater ever checks: not when it is enabled without a usable feed (the build
  // names none and no launch switch gives one). A disabled one stands in for one that checks.
  bool checksForUpdates() const { return !enabled_ || hasFeed_; }
  bool canCheckForUpdates() const { return canCheck_.get(); }
  // A release the user did not ask for is shown and not yet attended to.
  bool hasPendingUpdate() const { return pending_.get(); }
  const std::optional<UpdatePrompt>& prompt() const { return prompt_.get(); }
  [[nodiscard]] Subscription observeCanCheckForUpdates(std::function<void(bool)> fn);
  [[nodiscard]] Subscription observeHasPendingUpdate(std::function<void(bool)> fn);
  [[nodiscard]] Subscription observePrompt(std::function<void(const std::optional<UpdatePrompt>&)> fn);

  // From the window: the user looked at the shown release (pending off), or closed the window.
  void attend();
  void dismiss();

  // The feed in use: the override, else the build's key; absent with the reason when neither
  // is an https address with a host.
  static std::optional<std::string> feedAddress(const Environment& environment, std::optional<UpdateFeedError>* why);

 private:
  void log(TovikLog::Level level, const std::string& message) const;
  void check(bool userInitiated);
  void planNext();
  double secondsUntilDue() const;
  Task<void> scheduled(double delay);
  Task<void> run(bool userInitiated);
  void finish(bool userInitiated, std::optional<UpdateItem> found, std::exception_ptr failure);

  const bool enabled_;
  Environment environment_;
  const bool hasFeed_;
  std::optional<std::string> feed_;
  bool started_ = false;
  Observable<bool> canCheck_{false};
  Observable<bool> pending_{false};
  Observable<std::optional<UpdatePrompt>> prompt_;
  bool checking_ = false;
  TaskHandle timer_;
  TaskHandle check_;
  // Last: its tasks use everything above.
  TaskScope scope_;
};

}  // namespace tovik::app
