#include "app/periphery/AppUpdater.h"

#include <algorithm>
#include <chrono>

#include "core/async/SerialQueue.h"
#include "core/async/Sleep.h"
#include "core/error/ErrorCode.h"
#include "core/support/IsoDate.h"
#include "core/telemetry/TelemetryEndpoint.h"

namespace tovik::app {
namespace {

// The longest single sleep: a changed wall clock is noticed within the hour.
constexpr double longestSleepSeconds = 3600;

// The feed's items, fetched and parsed on the calling (worker) thread.
std::vector<UpdateItem> fetchItems(HttpClient& http, const std::string& url, std::stop_token stop) {
  HttpClient::Request request;
  request.url = url;
  request.headers = {{"Accept", "application/rss+xml, application/xml, text/xml"}};
  request.idleTimeoutSeconds = AppUpdater::requestTimeoutSeconds;
  request.totalTimeoutSeconds = AppUpdater::requestTimeoutSeconds;
  request.bodyLimit = UpdateFeed::maxBytes;
  std::string body;
  const HttpClient::Response response = http.perform(
      request,
      [&body](long status, std::string_view bytes) {
        if (status >= 200 && status <= 299) body.append(bytes);  // an error page is not the feed
      },
      stop);
  if (response.status < 200 || response.status > 299) throw UpdateFeedError::httpStatus(response.status);
  if (response.bodyCut) throw UpdateFeedError::feedTooLarge();
  return UpdateFeed::parse(body);
}

std::optional<std::string> stringUnder(const nlohmann::json& keys, const char* key) {
  if (!keys.is_object()) return std::nullopt;
  auto it = keys.find(key);
  if (it == keys.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Why an address is refused: a URL with a host and another scheme is insecure; anything else
// (the unexpanded variable of an unconfigured build, an empty text) is no feed at all.
UpdateFeedError refusal(const std::string& text) {
  const std::optional<EndpointUrl> url = TelemetryEndpoint::parseURL(text);
  return url && !url->host.empty() ? UpdateFeedError::insecureFeed() : UpdateFeedError::noFeed();
}

// The server's part in a failed check, as the prompt carries it.
std::optional<long> serverErrorOf(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const UpdateFeedError& error) {
    switch (error.kind()) {
      case UpdateFeedError::Case::httpStatus: return error.status();
      case UpdateFeedError::Case::feedTooLarge:
      case UpdateFeedError::Case::malformedFeed: return 0;
      case UpdateFeedError::Case::noFeed:
      case UpdateFeedError::Case::insecureFeed: return std::nullopt;
    }
  } catch (const Error& error) {
    // A server that answered with a redirect loop, a redirect to http or no HTTP at all.
    const auto& platform = error.platformCode();
    if (platform && platform->domain == ErrorCode::urlDomain && serverAnsweredWrongly(platform->code)) return 0;
  } catch (...) {
  }
  return std::nullopt;
}

}  // namespace

AppUpdater::AppUpdater(bool enabled, Environment environment)
    : enabled_(enabled),
      environment_(std::move(environment)),
      hasFeed_(feedAddress(environment_, nullptr).has_value()),
      scope_(environment_.executor) {
  if (!enabled_) canCheck_.set(true);
}

AppUpdater::~AppUpdater() = default;

std::optional<std::string> AppUpdater::feedAddress(const Environment& environment,
                                                   std::optional<UpdateFeedError>* why) {
  const std::optional<std::string> text =
      environment.feedOverride && !environment.feedOverride->empty()
          ? environment.feedOverride
          : stringUnder(environment.informationKeys, BuildInfo::updateFeedURLKey);
  if (text) {
    if (std::optional<std::string> address = UpdateFeed::httpsAddress(*text)) return address;
  }
  if (why) *why = text ? refusal(*text) : UpdateFeedError::noFeed();
  return std::nullopt;
}

void AppUpdater::log(TovikLog::Level level, const std::string& message) const {
  writeLog(environment_.log, level, message);
}

Subscription AppUpdater::observeCanCheckForUpdates(std::function<void(bool)> fn) {
  return canCheck_.subscribe(std::move(fn));
}
Subscription AppUpdater::observeHasPendingUpdate(std::function<void(bool)> fn) {
  return pending_.subscribe(std::move(fn));
}
Subscription AppUpdater::observePrompt(std::function<void(const std::optional<UpdatePrompt>&)> fn) {
  return prompt_.subscribe(std::move(fn));
}

void AppUpdater::start() {
  if (!enabled_ || started_) return;
  started_ = true;
  std::optional<UpdateFeedError> why;
  feed_ = feedAddress(environment_, &why);
  if (!feed_) {
    log(TovikLog::Level::error, "Updater did not start: " + ErrorCode::code(*why));
    return;
  }
  canCheck_.set(true);
  planNext();
  // A test feed gets its first check right after the start.
  if (environment_.feedOverride && !environment_.feedOverride->empty()) check(false);
}

void AppUpdater::checkForUpdates() { check(true); }

void AppUpdater::check(bool userInitiated) {
  if (!enabled_ || !feed_ || checking_) return;
  checking_ = true;
  canCheck_.set(false);
  environment_.defaults.set(lastCheckTimeKey, IsoDate::format(environment_.clock.wallNow()));
  check_ = scope_.spawn(run(userInitiated));
}

void AppUpdater::attend() { pending_.set(false); }

void AppUpdater::dismiss() {
  prompt_.set(std::nullopt);
  pending_.set(false);
}

double AppUpdater::secondsUntilDue() const {
  const std::optional<Defaults::Json> stored = environment_.defaults.value(lastCheckTimeKey);
  if (!stored || !stored->is_string()) return 0;
  const std::optional<Date> last = IsoDate::parse(stored->get<std::string>());
  if (!last) return 0;
  const double since = std::chrono::duration<double>(environment_.clock.wallNow() - *last).count();
  // A last check "in the future" (the clock was set back) waits one interval, no more.
  return std::clamp(checkIntervalSeconds - since, 0.0, checkIntervalSeconds);
}

void AppUpdater::planNext() {
  timer_.cancel();
  timer_ = scope_.spawn(scheduled(secondsUntilDue()));
}

Task<void> AppUpdater::scheduled(double delay) {
  while (delay > 0) {
    co_await sleep(environment_.clock, std::min(delay, longestSleepSeconds));
    delay = secondsUntilDue();
  }
  // A check already running plans the next one when it ends.
  check(false);
}

Task<void> AppUpdater::run(bool userInitiated) {
  std::stop_token stop = co_await currentStopToken;
  std::optional<UpdateItem> found;
  std::exception_ptr failure;
  try {
    SerialQueue worker("app.tovik.update");
    // Pointers only: g++ 12 may destroy the hop's function twice.
    HttpClient* http = environment_.http.get();
    const std::string* url = &*feed_;
    const std::stop_token* token = &stop;
    std::vector<UpdateItem> items =
        co_await worker.run([http, url, token] { return fetchItems(*http, *url, *token); });
    found = UpdateFeed::newestAfter(items, SystemInfo::appBuild(environment_.informationKeys));
  } catch (const CancellationError&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  finish(userInitiated, std::move(found), failure);
}

void AppUpdater::finish(bool userInitiated, std::optional<UpdateItem> found, std::exception_ptr failure) {
  checking_ = false;
  canCheck_.set(true);
  if (failure) {
    log(TovikLog::Level::info, "Update check ended: " + UpdateFeedError::logCode(failure));
    if (userInitiated) prompt_.set(UpdatePrompt{UpdatePrompt::Kind::failed, {}, true, serverErrorOf(failure)});
  } else if (found) {
    log(TovikLog::Level::info, "Update found: " + found->displayVersion + " (" + found->version + ")");
    prompt_.set(UpdatePrompt{UpdatePrompt::Kind::updateFound, *found, userInitiated, std::nullopt});
    if (!userInitiated) pending_.set(true);
  } else {
    log(TovikLog::Level::info, "No update found");
    if (userInitiated) prompt_.set(UpdatePrompt{UpdatePrompt::Kind::upToDate, {}, true, std::nullopt});
  }
  planNext();
}

}  // namespace tovik::app
