/*
 * Runs the updater against a loopback HTTPS server while a virtual clock and a hand-pumped
 * executor drive its schedule, so days pass in an instant but the fetches are real. A test sets
 * the stored time of the last check and the server's answer, makes an updater, starts it and pumps
 * the executor, then waits for the worker thread. It judges the outcome by the log lines, the
 * prompt, the pending flag and the number of requests. The stored time has to be in place before
 * start(), since it decides whether a check is due at once.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/model/Localization.h"
#include "app/periphery/AppUpdater.h"
#include "app/periphery/UpdateTexts.h"
#include "core/async/VirtualClock.h"
#include "core/support/IsoDate.h"
#include "platform/net/CurlHttpClient.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/MemoryDefaults.h"
#include "tests/support/WrongAnswers.h"

namespace tovik::app {
namespace {

using testing::LoopbackHttpsServer;
using testing::ScriptedResponse;

constexpr const char* feedPath = "/appcast.xml";
// Fits feedWith("43") alone: 1.4 is fixed in the item, and the number in brackets is the build
// passed in.
constexpr const char* found = "Update found: 1.4 (43)";

// The version argument is the build number, which is what gets compared with the running build 42;
// the displayed version stays 1.4. So "43" is an update and "42" is not, though both call
// themselves 1.4. Both arguments go into the XML unescaped.
std::string feedWith(const std::string& version, const std::string& page = "https://tovik.app/download") {
  return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item><title>Tovik 1.4</title><sparkle:version>)" +
         version + "</sparkle:version><sparkle:shortVersionString>1.4</sparkle:shortVersionString><link>" + page +
         "</link></item></channel></rss>";
}

class AppUpdaterTest : public ::testing::Test {
 protected:
  ManualExecutor executor;
  // Built from the executor, so it must be declared after it.
  VirtualClock clock{executor, IsoDate::parse("2026-03-06T09:00:00Z").value()};
  LoopbackHttpsServer server;
  testing::MemoryDefaults defaults;
  // Collects the log lines of each updater that make() builds; a test that makes several clears it
  // in between.
  std::vector<std::string> lines;

  // Build 43 against the running 42: a test that sets no answer of its own gets a found update.
  void SetUp() override { answer(ScriptedResponse::text(200, feedWith("43"))); }
  // The feed's answer from now on (the record of requests starts afresh).
  void answer(ScriptedResponse response) {
    server.clear();
    server.serve(feedPath, std::move(response));
  }

  // The build's feed key names the server unless `feedKey` says otherwise; build number 42.
  std::unique_ptr<AppUpdater> make(bool enabled = true, std::optional<std::string> override = std::nullopt,
                                   std::optional<std::string> feedKey = std::nullopt,
                                   std::optional<std::filesystem::path> caFile = std::nullopt) {
    CurlHttpClient::Options options;
    // The client verifies against the loopback server's authority; a test that brings other
    // servers has to pass theirs, or the TLS handshake would fail before any answer is seen.
    options.caFile = caFile.value_or(server.caFile()).string();
    nlohmann::json keys = BuildInfo::informationKeys();
    keys[BuildInfo::buildKey] = "42";
    keys[BuildInfo::updateFeedURLKey] = feedKey.value_or(server.url(feedPath));
    // The log callback captures the fixture, so an updater must not outlive it. The tests keep
    // theirs in a local pointer, which is gone before the fixture is.
    AppUpdater::Environment environment{executor,
                                        clock,
                                        defaults,
                                        std::make_shared<CurlHttpClient>(options),
                                        std::move(override),
                                        keys,
                                        [this](TovikLog::Level, const std::string& line) { lines.push_back(line); }};
    return std::make_unique<AppUpdater>(enabled, std::move(environment));
  }
  // Counts back from the virtual wall clock, in whole seconds. At the starting time of 09:00, 1
  // stores 08:00, so the next scheduled check is 23 hours off and start() fetches nothing.
  void lastCheckedHoursAgo(double hours) {
    defaults.set(AppUpdater::lastCheckTimeKey,
                 IsoDate::format(clock.wallNow() - std::chrono::seconds(static_cast<long>(hours * 3600))));
  }
  // Waits for the check in flight (on its worker thread) to end.
  void awaitCheck(AppUpdater& updater) {
    // An idle updater meets the first half at once, so call this only after the check has begun;
    // after start() that takes a run of the executor. The second half holds only when a further
    // pump returns 0, so work the check posted is done before the test looks. A failed ASSERT
    // leaves this helper, not the test that called it.
    ASSERT_TRUE(executor.runUntil([&] { return updater.canCheckForUpdates() && executor.runUntilIdle() == 0; }));
  }
  std::size_t requests() const { return server.requestCount(feedPath); }
};

TEST_F(AppUpdaterTest, AScheduledFindSetsThePendingFlagAndLogsAUsersFindDoesNot) {
  auto updater = make();
  EXPECT_FALSE(updater->canCheckForUpdates()) << "nothing can be checked before the start";
  std::vector<bool> pendingSeen;
  auto subscription = updater->observeHasPendingUpdate([&](bool pending) { pendingSeen.push_back(pending); });
  updater->start();  // no check recorded: the first one is due at once
  executor.runUntilIdle();
  EXPECT_FALSE(updater->canCheckForUpdates()) << "false while a check runs";
  awaitCheck(*updater);
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(lines, std::vector<std::string>{found});
  EXPECT_TRUE(updater->hasPendingUpdate());
  ASSERT_TRUE(updater->prompt());
  EXPECT_EQ(*updater->prompt(),
            (UpdatePrompt{UpdatePrompt::Kind::updateFound, {"43", "1.4", "https://tovik.app/download"}, false, std::nullopt}));
  updater->attend();
  EXPECT_FALSE(updater->hasPendingUpdate()) << "the user looked at it";
  // One call for the find and one for attend(). Subscribing reports nothing by itself, or a false
  // would stand first.
  EXPECT_EQ(pendingSeen, (std::vector<bool>{true, false}));
  // The flag and the prompt go separately: attend() cleared the flag, this clears the prompt. With
  // none left, the prompt asserted further down must come from the user's check.
  updater->dismiss();
  EXPECT_FALSE(updater->prompt());

  updater->checkForUpdates();
  awaitCheck(*updater);
  EXPECT_EQ(requests(), 2u);
  EXPECT_FALSE(updater->hasPendingUpdate()) << "a check the user asked for is not pending";
  ASSERT_TRUE(updater->prompt());
  EXPECT_TRUE(updater->prompt()->userInitiated);
  EXPECT_EQ(updater->prompt()->kind, UpdatePrompt::Kind::updateFound);
}

TEST_F(AppUpdaterTest, AUsersCheckAnswersInTheWindowWhenNothingIsFoundOrItFails) {
  // Keeps start() from fetching, so the requests counted below are the user's alone.
  lastCheckedHoursAgo(1);
  auto updater = make();
  updater->start();
  executor.runUntilIdle();
  EXPECT_EQ(requests(), 0u);
  EXPECT_TRUE(updater->canCheckForUpdates());

  // The same build as the running one, so there is nothing newer to offer.
  answer(ScriptedResponse::text(200, feedWith("42")));
  updater->checkForUpdates();
  updater->checkForUpdates();  // a second one while the first runs: nothing
  awaitCheck(*updater);
  EXPECT_EQ(requests(), 1u);
  EXPECT_EQ(updater->prompt(), (UpdatePrompt{UpdatePrompt::Kind::upToDate, {}, true, std::nullopt}));

  answer(ScriptedResponse::text(500, "down"));
  updater->checkForUpdates();
  awaitCheck(*updater);
  EXPECT_EQ(updater->prompt(), (UpdatePrompt{UpdatePrompt::Kind::failed, {}, true, 500}));
  // One line for each check that ran; the call made while the first was running left none.
  EXPECT_EQ(lines, (std::vector<std::string>{"No update found", "Update check ended: UpdateFeedError.httpStatus.500"}));
  EXPECT_FALSE(updater->hasPendingUpdate());
}

// A failed check the user asked for tells the server's fault (its error status, an answer that
// is no feed, a redirect loop or a redirect to http) apart from a server not reached, and the
// log line carries the status.
TEST_F(AppUpdaterTest, AFailedUsersCheckSaysWhetherTheServerWasAtFault) {
  struct Case {
    const char* what;
    ScriptedResponse response;
    // Replaces the feed address in the build's keys; without a value the loopback server is asked.
    std::optional<std::string> feedKey;
    // No value means the server was not reached, 0 that it answered with something unusable, and
    // another number is the HTTP status it sent.
    std::optional<long> serverError;
    const char* line;
    const char* body;  // what the window says
  };
  // Nothing listens on this port, so the connection itself fails and no status can exist.
  const std::string nowhere = "https://127.0.0.1:" + std::to_string(testing::unusedLoopbackPort()) + feedPath;
  const char* errorAnswer = "Сервер обновлений ответил ошибкой (%lld). Попробуйте позже.";
  const char* wrongAnswer = "Сервер обновлений ответил некорректно. Попробуйте позже.";
  const std::vector<Case> cases = {
      {"404", ScriptedResponse::text(404, "gone"), std::nullopt, 404, "Update check ended: UpdateFeedError.httpStatus.404",
       errorAnswer},
      {"503", ScriptedResponse::text(503, "busy"), std::nullopt, 503, "Update check ended: UpdateFeedError.httpStatus.503",
       errorAnswer},
      {"malformed", ScriptedResponse::text(200, "<rss>"), std::nullopt, 0, "Update check ended: UpdateFeedError.malformedFeed",
       wrongAnswer},
      {"no server", ScriptedResponse::text(200, feedWith("43")), nowhere, std::nullopt, "Update check ended: URLError.-1004",
       "Проверьте подключение к интернету и попробуйте ещё раз позже."},
      {"a redirect to itself", ScriptedResponse::redirect(server.url(feedPath)), std::nullopt, 0,
       "Update check ended: URLError.-1007", wrongAnswer},
      {"a redirect to http", ScriptedResponse::redirect("http://127.0.0.1:" + std::to_string(server.port()) + feedPath, 301),
       std::nullopt, 0, "Update check ended: URLError.-1022", wrongAnswer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Without a recent check the first row's start() would begin a scheduled one, and the user's
    // call would be dropped while it ran.
    lastCheckedHoursAgo(1);
    answer(c.response);
    auto updater = make(true, std::nullopt, c.feedKey);
    updater->start();
    executor.runUntilIdle();
    lines.clear();
    updater->checkForUpdates();
    awaitCheck(*updater);
    EXPECT_EQ(updater->prompt(), (UpdatePrompt{UpdatePrompt::Kind::failed, {}, true, c.serverError}));
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
    ASSERT_TRUE(updater->prompt());
    // The number matters only to the text with a placeholder: 404 gives "(404)". The other texts
    // have none, so the 0 put in for a missing value does not show.
    EXPECT_EQ(updateWindowText(*updater->prompt(), "1.3").body, tr(c.body, static_cast<std::int64_t>(c.serverError.value_or(0))));
  }
}

// An answer a feed server that was reached could not make usable, over HTTP/1.1 or HTTP/2, is the
// server's in the window, never the connection's; a body cut or reset part-way may be the
// network's. The log line carries the failure's code.
TEST_F(AppUpdaterTest, AServerThatAnsweredWronglyIsNeverTheUsersConnection) {
  testing::StandIns standIns;
  std::vector<testing::ScriptedAnswer> rows = testing::wrongAnswers();
  for (testing::ScriptedAnswer& row : testing::cutAnswers()) rows.push_back(std::move(row));
  for (const testing::ScriptedAnswer& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row's script then sets up its own server and returns the address, which takes the place
    // of the build's feed.
    standIns.reset();
    const std::string feed = row.script(standIns, feedPath);
    lastCheckedHoursAgo(1);
    auto updater = make(true, std::nullopt, feed, standIns.caFile());
    updater->start();
    executor.runUntilIdle();
    lines.clear();
    updater->checkForUpdates();
    awaitCheck(*updater);
    EXPECT_EQ(lines, std::vector<std::string>{"Update check ended: URLError." + std::to_string(row.urlCode)});
    ASSERT_TRUE(updater->prompt());
    // Of all the codes in the table, only -1005, a connection lost part-way, may send the user to
    // look at the connection.
    EXPECT_EQ(updateWindowText(*updater->prompt(), "1.3").body,
              tr(row.urlCode == -1005 ? "Проверьте подключение к интернету и попробуйте ещё раз позже."
                                      : "Сервер обновлений ответил некорректно. Попробуйте позже."));
  }
}

TEST_F(AppUpdaterTest, AFailedOrEmptyScheduledCheckOnlyLogsOneLine) {
  struct Case {
    const char* what;
    ScriptedResponse response;
    const char* line;
  };
  // The http page row offers build 43, newer than 42, and still counts as nothing found because
  // its download link is not https. The too large row is one byte over the limit and all blanks;
  // its line names the size rather than a malformed feed, so the limit is what ends it.
  const std::vector<Case> cases = {
      {"malformed", ScriptedResponse::text(200, "<rss><channel><item>"), "Update check ended: UpdateFeedError.malformedFeed"},
      {"404", ScriptedResponse::text(404, "gone"), "Update check ended: UpdateFeedError.httpStatus.404"},
      {"http page", ScriptedResponse::text(200, feedWith("43", "http://tovik.app/download")), "No update found"},
      {"too large", ScriptedResponse::text(200, std::string(UpdateFeed::maxBytes + 1, ' ')),
       "Update check ended: UpdateFeedError.feedTooLarge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    // With no time stored the check is due at once, whatever the row before left behind.
    defaults.remove(AppUpdater::lastCheckTimeKey);
    answer(c.response);
    auto updater = make();
    updater->start();
    executor.runUntilIdle();
    awaitCheck(*updater);
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
    EXPECT_FALSE(updater->prompt()) << "no offer, no window";
    EXPECT_FALSE(updater->hasPendingUpdate());
  }
}

// A feed server whose answer never ends (an error page, a redirect, on a connection it keeps
// open) costs a small read at most: the check ends at once with the server's answer, not as a
// connection lost at the time limit.
TEST_F(AppUpdaterTest, AnEndlessBodyEndsTheCheckAtOnceWithTheServersAnswer) {
  struct Case {
    const char* what;
    ScriptedResponse response;
    const char* line;
  };
  // The redirect's own body never ends either, so the client must follow Location without waiting
  // for that body. It leads to another path, which keeps it from being a loop.
  ScriptedResponse moved = ScriptedResponse::endless(302);
  moved.headers.emplace_back("Location", server.url("/moved/appcast.xml"));
  // The 64-bit type is needed for the size: 4 shifted left by 30 is 2 to the power of 32, too
  // large for a 32-bit int.
  const std::vector<Case> cases = {
      {"500", ScriptedResponse::endless(500), "Update check ended: UpdateFeedError.httpStatus.500"},
      {"404 of 4 GiB", ScriptedResponse::endless(404, std::uint64_t{4} << 30),
       "Update check ended: UpdateFeedError.httpStatus.404"},
      {"302 to the feed", moved, found},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lines.clear();
    defaults.remove(AppUpdater::lastCheckTimeKey);
    answer(c.response);
    // Added after answer(), which clears the server first.
    server.serve("/moved/appcast.xml", ScriptedResponse::text(200, feedWith("43")));
    // Real time, not the virtual clock: the transfer runs on a worker thread, and a stalled read
    // would not move the virtual time.
    const auto started = std::chrono::steady_clock::now();
    auto updater = make();
    updater->start();
    executor.runUntilIdle();
    awaitCheck(*updater);
    EXPECT_LT(std::chrono::steady_clock::now() - started, testing::endlessAnswerDeadline);
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
    // Measured at the server's end: a client that went on draining the body would push this count
    // past the bound even if it finished in time.
    EXPECT_LT(server.bodyBytesSent(feedPath), testing::unreadBodyBound);
  }
}

TEST_F(AppUpdaterTest, AnOverrideIsCheckedRightAfterTheStartAnHttpOneIsRefused) {
  // An hour-old check would hold back a scheduled one, as it does for the build's own feed; the
  // override is fetched all the same.
  lastCheckedHoursAgo(1);
  lines.clear();
  {
    // The build's own feed is not asked.
    auto updater = make(true, server.url(feedPath), server.url("/build-feed.xml"));
    updater->start();
    executor.runUntilIdle();
    awaitCheck(*updater);
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(server.requestCount("/build-feed.xml"), 0u);
    EXPECT_EQ(lines, std::vector<std::string>{found});
    EXPECT_TRUE(updater->hasPendingUpdate()) << "a background check";
  }
  lines.clear();
  // Three ways to be refused: plain http to a server that does answer, a scheme that is not http
  // at all, and https with no host.
  for (const std::string& refused : {"http://127.0.0.1:" + std::to_string(server.port()) + feedPath, std::string("ftp://x/y"),
                                    std::string("https:///feed")}) {
    SCOPED_TRACE(refused);
    lines.clear();
    // A usable feed would now be fetched at once, so a missing request can only come from the
    // refusal.
    defaults.remove(AppUpdater::lastCheckTimeKey);
    auto updater = make(true, refused);
    updater->start();
    updater->checkForUpdates();
    clock.advance(3 * AppUpdater::checkIntervalSeconds);
    // The one request is left from the block above, since answer() has not reset the count.
    EXPECT_EQ(requests(), 1u) << "nothing fetched";
    EXPECT_FALSE(updater->canCheckForUpdates());
    ASSERT_EQ(lines.size(), 1u);
    // rfind from position 0 tests for a prefix; the error's name after the dot may differ from row
    // to row.
    EXPECT_EQ(lines[0].rfind("Updater did not start: UpdateFeedError.", 0), 0u) << lines[0];
  }
}

TEST_F(AppUpdaterTest, ABuildWithoutAnHttpsFeedDoesNotStart) {
  // A build variable that was never filled in counts as no feed, while a real address over http is
  // reported as insecure.
  for (const auto& [key, line] : std::vector<std::pair<std::string, std::string>>{
           {"$(TOVIK_UPDATE_FEED_URL)", "Updater did not start: UpdateFeedError.noFeed"},
           {"http://tovik.app/appcast.xml", "Updater did not start: UpdateFeedError.insecureFeed"}}) {
    SCOPED_TRACE(key);
    lines.clear();
    auto updater = make(true, std::nullopt, key);
    updater->start();
    // After a refused start the user's call adds neither a request nor a second log line.
    updater->checkForUpdates();
    clock.advance(2 * AppUpdater::checkIntervalSeconds);
    EXPECT_EQ(requests(), 0u);
    EXPECT_FALSE(updater->canCheckForUpdates());
    EXPECT_EQ(lines, std::vector<std::string>{line});
  }
}

TEST_F(AppUpdaterTest, InAQARunChecksCanStartButDoNothing) {
  // The override would normally be fetched right after the start, so this also shows that the
  // disabled state wins over it.
  auto updater = make(false, server.url(feedPath));
  // An enabled updater answers false before its start; a disabled one answers true from the
  // beginning.
  EXPECT_TRUE(updater->canCheckForUpdates());
  updater->start();
  updater->checkForUpdates();
  clock.advance(2 * AppUpdater::checkIntervalSeconds);
  EXPECT_EQ(requests(), 0u);
  EXPECT_TRUE(lines.empty());
  EXPECT_FALSE(updater->prompt());
  // No time is stored, so such a run cannot shift the schedule of a later one.
  EXPECT_FALSE(defaults.contains(AppUpdater::lastCheckTimeKey));
}

// In hours from the first check: the restart is at 10, nothing has happened at 23.9, and the
// second check comes by 24.1. Only the stored time links the two updaters, as the first is
// destroyed with its block. Counting from the restart instead would put the second check at 34.
TEST_F(AppUpdaterTest, TheNextCheckIsDueADayAfterTheLastAcrossARestart) {
  {
    auto updater = make();
    updater->start();
    executor.runUntilIdle();
    awaitCheck(*updater);
    EXPECT_EQ(requests(), 1u);
  }
  clock.advance(10 * 3600);
  auto updater = make();
  updater->start();
  executor.runUntilIdle();
  clock.advance(13.9 * 3600);
  EXPECT_EQ(requests(), 1u) << "23.9 h after the last check";
  clock.advance(0.2 * 3600);
  awaitCheck(*updater);
  EXPECT_EQ(requests(), 2u);
  // And daily from then on, a user's check moving the schedule.
  clock.advance(12 * 3600);
  updater->checkForUpdates();
  awaitCheck(*updater);
  EXPECT_EQ(requests(), 3u);
  // The user's check was at 36.1 h, so this reaches 59.1. Had it not moved the schedule, a check
  // would have come at about 48 and the count would be 4. The new due time is about 60.1, which
  // the next step passes.
  clock.advance(23 * 3600);
  EXPECT_EQ(requests(), 3u);
  clock.advance(1.1 * 3600);
  awaitCheck(*updater);
  EXPECT_EQ(requests(), 4u);
}

}  // namespace
}  // namespace tovik::app
