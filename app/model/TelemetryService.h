#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/async/Observable.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"
#include "core/time/DayCalendar.h"
#include "core/telemetry/CrashReportFile.h"
#include "core/telemetry/CrashReportSanitizer.h"
#include "core/telemetry/SystemInfo.h"
#include "core/telemetry/TelemetryPoster.h"
#include "core/telemetry/TelemetryStore.h"

namespace tovik::app {

class QARun;

// The opt-in usage statistics: applies the user's switch, counts cancels and error codes
// while on, takes new crash reports in sanitised, checks every hour (and 60 s after switching
// on) whether an upload is due and posts the document on a worker thread. Switching off
// deletes everything kept locally and cancels an upload in flight. One instance per program,
// made by the composition root on the main executor and handed by reference to its users.
class TelemetryService {
 public:
  using Path = std::filesystem::path;
  using ContextProvider = std::function<TelemetryContext()>;
  using InfoLog = std::function<void(const std::string& message)>;

  static constexpr double checkIntervalSeconds = 3600;
  static constexpr double firstCheckDelaySeconds = 60;
  static constexpr std::size_t crashReportsPerHandOver = 3;

  struct Environment {
    Executor& executor;  // the main executor
    Clock& clock;
    TelemetryPoster poster;
    DayCalendar calendar = DayCalendar::current();
    // The build's information table; the endpoint is only ever its "TovikTelemetryURL".
    nlohmann::json informationKeys = BuildInfo::informationKeys();
    InfoLog log;  // unset: TovikLog::shared()
  };

  // Statistics start off; nothing runs and nothing is logged until setEnabled(true).
  TelemetryService(Path directory, bool networkAllowed, Environment environment);
  TelemetryService(const TelemetryService&) = delete;
  TelemetryService& operator=(const TelemetryService&) = delete;
  ~TelemetryService();

  // A QA run never uses the network.
  static bool networkAllowed(const QARun& run);

  bool isEnabled() const { return enabled_.get(); }
  const std::optional<Date>& lastSentAt() const { return lastSentAt_.get(); }
  std::int64_t revision() const { return revision_.get(); }
  [[nodiscard]] Subscription observeEnabled(std::function<void(bool)> fn);
  [[nodiscard]] Subscription observeLastSentAt(std::function<void(const std::optional<Date>&)> fn);
  [[nodiscard]] Subscription observeRevision(std::function<void(std::int64_t)> fn);
  // For whoever changed the statistics through store() (the backend after a dictation).
  void raiseRevision();

  TelemetryStore& store() { return store_; }
  void setContextProvider(ContextProvider provider) { contextProvider_ = std::move(provider); }
  // The facts of this build and machine, with the model id "unknown".
  static TelemetryContext defaultContext();
  bool networkAllowed() const { return networkAllowed_; }
  bool isSending() const { return sending_; }

  void setEnabled(bool enabled);
  void recordError(const std::string& code);
  void recordCancel();
  // The first three files (newest first, as found), read and sanitised; the rest are ignored.
  void queueCrashReports(const std::vector<CrashReportFile>& files);
  void regenerateInstallID();
  // The document as it would be sent now, pretty-printed; "{}" when it cannot be encoded.
  std::string nextPayloadJSON() const;
  void sendIfDue(Date now);

 private:
  void startTimer();
  void log(const std::string& message) const;
  Date now() const;
  Task<void> hourlyChecks();
  Task<void> firstCheck();
  Task<void> upload(std::string body, EndpointUrl endpoint, TelemetryPayload payload, std::uint64_t generation);

  const bool networkAllowed_;
  Environment environment_;
  TelemetryStore store_;
  ContextProvider contextProvider_ = defaultContext;
  Observable<bool> enabled_{false};
  Observable<std::optional<Date>> lastSentAt_;
  Observable<std::int64_t> revision_{0};
  bool sending_ = false;
  TaskHandle timer_;
  TaskHandle upload_;
  // Last: its tasks use everything above.
  TaskScope scope_;
};

}  // namespace tovik::app
