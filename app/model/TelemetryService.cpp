/*
 * Keeps usage statistics in a local store while the switch is on and uploads them one document at
 * a time. The recording calls test the switch, change store_ and raise the revision. Two timer
 * tasks lead to sendIfDue(), which passes its gates, builds and encodes the document and spawns
 * upload(); that coroutine posts it through a worker queue and then applies the result to the
 * store. sending_ keeps a second upload from starting, and the store's generation tells a finished
 * upload whether the queue it came from still exists.
 */
#include "app/model/TelemetryService.h"

#include <algorithm>
#include <utility>

#include "app/model/AppLinks.h"
#include "app/model/Localization.h"
#include "app/model/RunProfile.h"
#include "core/async/SerialQueue.h"
#include "core/async/Sleep.h"
#include "core/error/Error.h"
#include "core/support/TovikLog.h"
#include "core/telemetry/TelemetryEnvironment.h"
#include "platform/sysinfo/LinuxSystemInfo.h"

namespace tovik::app {

// Members are built in the header's order, which this list depends on: store_ takes its calendar
// and clock from environment_, and lastSentAt_ starts from the state store_ holds.
TelemetryService::TelemetryService(Path directory, bool networkAllowed, Environment environment)
    : networkAllowed_(networkAllowed),
      environment_(std::move(environment)),
      store_(std::move(directory), environment_.calendar, environment_.clock),
      lastSentAt_(store_.state().lastSentAt),
      scope_(environment_.executor) {}

TelemetryService::~TelemetryService() = default;

bool TelemetryService::networkAllowed(const QARun& run) { return !run.isActive(); }

Subscription TelemetryService::observeEnabled(std::function<void(bool)> fn) {
  return enabled_.subscribe([fn = std::move(fn)](const bool& value) { fn(value); });
}

Subscription TelemetryService::observeLastSentAt(std::function<void(const std::optional<Date>&)> fn) {
  return lastSentAt_.subscribe(std::move(fn));
}

Subscription TelemetryService::observeRevision(std::function<void(std::int64_t)> fn) {
  return revision_.subscribe([fn = std::move(fn)](const std::int64_t& value) { fn(value); });
}

// The number itself means nothing; adding one gives subscribers a value that differs from the
// last, whatever part of the statistics changed.
void TelemetryService::raiseRevision() { revision_.set(revision_.get() + 1); }

// The initial context provider. It is called again for each preview and each upload, so the facts
// are gathered at that time.
TelemetryContext TelemetryService::defaultContext() {
  const LinuxSystemInfo system;
  return TelemetryContext{
      SystemInfo::appVersion(),
      SystemInfo::appBuild(),
      system.systemMajor(),
      TelemetryEnvironment::chipFamily(system.sysctlString("machdep.cpu.brand_string")),
      // The language the interface runs in (the user's choice, in force since launch), which may
      // differ from the system's.
      Localization::localeTag(),
      "unknown",
  };
}

void TelemetryService::log(const std::string& message) const {
  if (environment_.log) {
    environment_.log(message);
  } else {
    TovikLog::shared().info(message);
  }
}

Date TelemetryService::now() const { return environment_.clock.wallNow(); }

void TelemetryService::setEnabled(bool enabled) {
  // Setting the present value again must neither restart the timers nor wipe the store.
  if (enabled == enabled_.get()) return;
  // Set before the work below, because the recording calls, sendIfDue() and a finishing upload()
  // read this flag.
  enabled_.set(enabled);
  if (enabled) {
    log("Usage statistics: on");
    startTimer();
  } else {
    timer_.cancel();
    timer_ = {};
    // The user opted out: what is on its way must not arrive, nor come back into the queue.
    upload_.cancel();
    // Looked at before reset(): the deletion is logged only when there was a queue, a current day
    // or an earlier upload to delete.
    const TelemetryStore::State& state = store_.state();
    if (store_.hasPendingData() || state.today || state.lastSentAt) log("Usage statistics: off, local queue deleted");
    store_.reset();
    lastSentAt_.set(std::nullopt);
  }
  raiseRevision();
}

// Cancels the earlier hourly loop first, so that one loop runs at a time.
void TelemetryService::startTimer() {
  timer_.cancel();
  timer_ = scope_.spawn(hourlyChecks());
  // Not kept: switching off does not stop it; its check then ends at the first gate.
  scope_.spawn(firstCheck());
}

// Has no exit of its own and runs until its task is cancelled. It sleeps before checking, so the
// first check here comes after 3600 s; firstCheck() covers the time before.
Task<void> TelemetryService::hourlyChecks() {
  for (;;) {
    co_await sleep(environment_.clock, checkIntervalSeconds);
    sendIfDue(now());
  }
}

Task<void> TelemetryService::firstCheck() {
  co_await sleep(environment_.clock, firstCheckDelaySeconds);
  sendIfDue(now());
}

void TelemetryService::recordError(const std::string& code) {
  if (!isEnabled()) return;
  store_.recordError(code, now());
  raiseRevision();
}

void TelemetryService::recordCancel() {
  if (!isEnabled()) return;
  store_.recordCancel(now());
  raiseRevision();
}

void TelemetryService::queueCrashReports(const std::vector<CrashReportFile>& files) {
  if (!isEnabled()) return;
  // The account database's home folder and login name (getpwuid_r), read at each hand-over.
  const CrashReportSanitizer::Account account = CrashReportSanitizer::currentAccount();
  // The limit counts files looked at, not reports stored: with five files of which the second is
  // unreadable, the first and third are stored and the fourth is not tried.
  const std::size_t count = std::min(files.size(), crashReportsPerHandOver);
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::string> text = files[i].text();
    if (!text) continue;
    // The text is sanitised before the store receives it, so the raw report is not queued.
    store_.addCrash(CrashEntry{files[i].fileName(), files[i].date,
                               CrashReportSanitizer::sanitize(*text, account.homeDirectory, account.userName,
                                                              CrashReportSanitizer::defaultMaxBytes)});
  }
  raiseRevision();
}

void TelemetryService::regenerateInstallID() {
  store_.regenerateInstallID();
  log("Usage statistics: new install id");
  raiseRevision();
}

// Uses preview() where sendIfDue() uses makePayload(), and does not test the switch, so the
// document can be shown while statistics are off.
std::string TelemetryService::nextPayloadJSON() const {
  try {
    return store_.preview(contextProvider_(), now()).encoded(true);
  } catch (const std::exception&) {
    return "{}";
  }
}

// Safe to call at any moment: each gate returns without changing sending_ or marking an attempt.
void TelemetryService::sendIfDue(Date now) {
  if (!isEnabled() || !networkAllowed_ || sending_) return;
  const std::optional<EndpointUrl> endpoint = AppLinks::telemetryEndpoint(environment_.informationKeys);
  if (!endpoint) return;
  if (!store_.shouldSend(now)) return;
  std::optional<TelemetryPayload> payload = store_.makePayload(contextProvider_(), now);
  if (!payload) return;
  // Encoded before the attempt is marked, so a document that cannot be encoded does not count as
  // one.
  std::string body;
  try {
    body = payload->encoded(false);
  } catch (const std::exception&) {
    return;
  }
  // Set before the task is spawned, so a check that comes during the post stops at the first gate;
  // upload() clears it.
  sending_ = true;
  store_.markAttempt(now);
  // The generation is taken now, with the payload, for comparison once the post has ended.
  upload_ = scope_.spawn(upload(std::move(body), *endpoint, std::move(*payload), store_.generation()));
}

// The arguments are taken by value because they must outlive sendIfDue(); they stay in the
// coroutine's frame, where the pointers below refer to them.
Task<void> TelemetryService::upload(std::string body, EndpointUrl endpoint, TelemetryPayload payload,
                                    std::uint64_t generation) {
  std::stop_token stop = co_await currentStopToken;
  bool delivered = false;
  try {
    SerialQueue worker("app.tovik.telemetry");
    // Pointers only: g++ 12 may destroy the hop's function twice.
    const TelemetryPoster* poster = &environment_.poster;
    const std::string* document = &body;
    const EndpointUrl* url = &endpoint;
    const std::stop_token* token = &stop;
    const bool ok = co_await worker.run([poster, document, url, token] { return poster->post(*document, *url, *token); });
    delivered = ok;
  } catch (const CancellationError&) {
    // Switched off before the request left: not delivered.
  }
  // Cleared before the result is judged, so an outdated upload also makes room for the next.
  sending_ = false;
  // Switched off (or off and on again) meanwhile: the queue that made the document is gone.
  const bool current = isEnabled() && generation == store_.generation();
  if (delivered && current) {
    // Gets the payload that was posted, since more may have been recorded while the post ran.
    store_.markSent(payload, now());
    lastSentAt_.set(store_.state().lastSentAt);
    log("Usage statistics sent: " + std::to_string(payload.days.size()) + " day(s), " +
        std::to_string(payload.crashes.size()) + " crash report(s)");
  } else if (current) {
    log("Usage statistics: send failed, will retry later");
  }
  // Raised for failed and outdated uploads too, because isSending() has changed.
  raiseRevision();
}

}  // namespace tovik::app
