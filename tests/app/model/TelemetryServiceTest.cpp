/*
 * Exercises TelemetryService from queueing to delivery against a real HTTPS server on the loopback
 * interface, with the clock and the main executor under the test's control. A test scripts the
 * server's answer, switches a service on, queues a dictation of the day before and usually moves
 * the virtual clock 60 seconds, which fires the first check and starts an upload on a worker.
 * awaitUpload() then runs the executor until the completion is handled; the store, log lines and
 * request list are compared after that. Checks and retries follow virtual time, but the HTTP
 * time-out runs in real time.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "app/model/Localization.h"
#include "app/model/RunProfile.h"
#include "app/model/TelemetryService.h"
#include "core/async/VirtualClock.h"
#include "core/error/Error.h"
#include "core/support/JSONFile.h"
#include "platform/net/CurlHttpClient.h"
#include "tests/support/Dates.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/MemoryDefaults.h"
#include "tests/support/TempFolder.h"
#include "tests/app/model/LanguageGuard.h"

namespace tovik::app {
namespace {

using tovik::testing::LoopbackHttpsServer;
using tovik::testing::ReplyGate;
using tovik::testing::ScriptedResponse;
using tovik::testing::TempFolder;
using tovik::testing::readText;

namespace fs = std::filesystem;

constexpr const char* host = "stats.tovik.test";
constexpr const char* path = "/v1/usage";
// logged() compares whole lines, so a change of wording in the service has to be repeated here.
// The negative checks need this most: with a stale text, EXPECT_FALSE(logged(...)) would pass and
// prove nothing.
const char* const sentOneDay = "Usage statistics sent: 1 day(s), 0 crash report(s)";
const char* const sendFailed = "Usage statistics: send failed, will retry later";

using tovik::testing::at;

// An HttpClient that answers only when the test lets it and ignores cancellation, so a
// completion can arrive after the service was switched off and on again.
class StubbornHttpClient final : public HttpClient {
 public:
  // Blocks the worker with no time limit until release() is called, so a test that lets a request
  // in must release it or the upload never ends. The answer is a 204 without a body, which would
  // normally count as a delivery.
  Response perform(const Request&, const BodySink&, std::stop_token) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return Response{204, {}};
  }
  // Gives up after 10 real seconds, so a request that never starts fails the test and does not
  // hang it. The flag stays set, and a call made after perform() has begun returns at once.
  bool waitEntered() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return entered_; });
  }
  // The flag changes under the mutex that perform() holds while testing it, so the wake-up cannot
  // fall between that test and the wait. It is never reset: a release that comes first lets the
  // request straight through.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool entered_ = false;
  bool released_ = false;
};

// A plain (not TLS) listener on 127.0.0.1 that only tells whether anyone connected.
class PlainListener {
 public:
  // Port 0, left by the zero initialisation, makes the kernel choose a free port, which
  // getsockname() reads back. SOCK_NONBLOCK is what lets anyoneConnected() return at once when
  // nobody has come.
  PlainListener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("plain listener");
    }
    port_ = ntohs(address.sin_port);
  }
  ~PlainListener() { ::close(fd_); }
  int port() const { return port_; }
  // A connection the kernel completed waits in the backlog whether or not it was accepted.
  bool anyoneConnected() const {
    // Takes one connection off the backlog per call, so a second call reports only a further
    // connection. With an empty backlog accept4() returns -1, which reads as nobody.
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) ::close(client);
    return client >= 0;
  }

 private:
  int fd_;
  int port_ = 0;
};

// Holds what outlives a service: the service is a local of the test body, so it is destroyed
// before the executor, clock and log vector it refers to. The clock is built on the executor and
// must stay declared after it.
class TelemetryServiceTest : public ::testing::Test {
 protected:
  ManualExecutor executor;
  VirtualClock clock{executor, at("2024-03-06T09:00:00Z")};
  TempFolder temp;
  LoopbackHttpsServer server{std::vector<std::string>{host}};
  std::vector<std::string> lines;

  fs::path folder() const { return temp / "Telemetry"; }
  std::string endpoint(const std::string& where = path) const {
    return "https://" + std::string(host) + ":" + std::to_string(server.port()) + where;
  }
  // Trusts the test server's own CA file and pins host and port to 127.0.0.1. The untrusted
  // certificate test starts from these options and changes the CA file alone.
  CurlHttpClient::Options trustingOptions() const {
    CurlHttpClient::Options options;
    options.caFile = server.caFile().string();
    options.resolve = {{host, server.port(), "127.0.0.1"}};
    return options;
  }

  // Builds a service on the fixture's executor, clock and folder. The build keys are BuildInfo's
  // own with only the telemetry URL replaced, which is how endpoints that must be refused are fed
  // in. A second call works on the same folder and meets the files an earlier service left there.
  std::unique_ptr<TelemetryService> make(std::shared_ptr<HttpClient> http, std::string url, bool network = true,
                                         double timeout = TelemetryPoster::defaultTimeoutSeconds) {
    nlohmann::json keys = BuildInfo::informationKeys();
    keys[BuildInfo::telemetryURLKey] = std::move(url);
    TelemetryService::Environment environment{executor,
                                              clock,
                                              TelemetryPoster(std::move(http), timeout),
                                              DayCalendar("Europe/Berlin", "de_DE"),
                                              keys,
                                              [this](const std::string& line) { lines.push_back(line); }};
    auto service = std::make_unique<TelemetryService>(folder(), network, std::move(environment));
    // A fixed context keeps the payload independent of the machine. The language test replaces
    // this provider, because a constant "ru" would hide what it checks.
    service->setContextProvider([] { return TelemetryContext{"1.4.2", "118", 12, "Intel", "ru", "large-v3-turbo"}; });
    return service;
  }
  std::unique_ptr<TelemetryService> make(double timeout = TelemetryPoster::defaultTimeoutSeconds) {
    return make(std::make_shared<CurlHttpClient>(trustingOptions()), endpoint(), true, timeout);
  }

  // One dictation on the day before the clock's: closed at the next check.
  static void yesterday(TelemetryService& service) {
    // Goes straight to the store, past the service's switch, so it queues data even for a service
    // that is off and leaves revision() alone. In the calendar's Berlin time the dictation falls
    // at 11:00 on 5 March and the clock starts at 10:00 on 6 March, so its day is already over.
    service.store().recordDictation(12, 5.1, false, "ru", 0.42, at("2024-03-05T10:00:00Z"));
  }
  void awaitUpload(TelemetryService& service) {
    // Returns at once when nothing is being sent, so a test that expects an upload must also check
    // its result. A failed ASSERT_TRUE leaves only this helper, and the test goes on.
    ASSERT_TRUE(executor.runUntil([&] { return !service.isSending(); }));
  }
  bool logged(const std::string& line) const { return std::count(lines.begin(), lines.end(), line) > 0; }
};

TEST_F(TelemetryServiceTest, ADeliveredUploadSendsThePreviewedDocumentAndEmptiesTheQueue) {
  server.serve(path, ScriptedResponse::text(204, ""));
  auto service = make();
  service->setEnabled(true);
  yesterday(*service);
  service->store().rollOver(clock.wallNow());  // what a check does first
  // Taken after the day is closed and before the upload, so it must describe the very document
  // that goes out. The stored copy is later compared with it as text, the request body only as
  // parsed JSON, because the layout differs.
  const std::string preview = service->nextPayloadJSON();
  const std::int64_t revisionBefore = service->revision();
  // Called directly, without moving the clock, so lastSentAt() can be compared with wallNow()
  // exactly.
  service->sendIfDue(clock.wallNow());
  awaitUpload(*service);

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, path);
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), "Tovik");
  EXPECT_EQ(requests[0].header("Cookie"), std::nullopt);
  EXPECT_EQ(requests[0].header("Host"), std::string(host) + ":" + std::to_string(server.port()));
  // Compact on the wire, the same document as the preview.
  EXPECT_EQ(requests[0].body.find('\n'), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(requests[0].body), nlohmann::json::parse(preview));
  EXPECT_EQ(nlohmann::json::parse(preview)["days"].size(), 1u);

  EXPECT_TRUE(service->store().state().pendingDays.empty());
  EXPECT_EQ(service->store().lastSentPayload(), preview);
  EXPECT_EQ(readText(folder() / "last-payload.json"), preview);
  EXPECT_EQ(service->lastSentAt(), clock.wallNow());
  EXPECT_TRUE(logged(sentOneDay));
  EXPECT_GT(service->revision(), revisionBefore);
}

TEST_F(TelemetryServiceTest, ALargeBodyGoesWithoutExpectContinue) {
  server.serve(path, ScriptedResponse::text(200, "ok"));
  auto service = make();
  service->setEnabled(true);
  yesterday(*service);
  // A crash report of control characters, capped to 256 KiB and written as "\u0001" on the
  // wire: a body past the 1 MiB from which libcurl asks for "100 Continue".
  const fs::path reports = temp / "reports";
  std::vector<CrashReportFile> files;
  for (int i = 0; i < 1; ++i) {
    const fs::path file = reports / ("Tovik-" + std::to_string(i) + ".ips");
    // Each control character is one byte in the file and six in JSON. The cap leaves 262144 of
    // them, and 262144 * 6 = 1572864 bytes is past the 1048576 tested below; a printable filler
    // would stay far under it.
    tovik::testing::writeText(file, std::string(400000, '\x01'));
    files.push_back({file, at("2024-03-05T08:00:00Z")});
  }
  service->queueCrashReports(files);
  clock.advance(60);
  awaitUpload(*service);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_GT(requests[0].body.size(), 1u << 20);
  EXPECT_EQ(requests[0].header("Expect"), std::nullopt);
  EXPECT_TRUE(logged("Usage statistics sent: 1 day(s), 1 crash report(s)"));
}

TEST_F(TelemetryServiceTest, AFailedStatusKeepsTheQueueAndRetriesOnlyAfterAnHour) {
  for (int status : {404, 500}) {
    SCOPED_TRACE(status);
    server.clear();
    lines.clear();
    // The clock runs on from one status to the next, but the queue must not: the 404 round's
    // folder would bring its pending day and attempt time into the 500 round.
    fs::remove_all(folder());
    server.serve(path, ScriptedResponse::text(status, "no"));
    auto service = make();
    service->setEnabled(true);
    yesterday(*service);
    clock.advance(60);
    awaitUpload(*service);
    // A copy, because it is compared again ten minutes later: a check that comes too early must
    // leave the stored state, attempt time included, as it was.
    const TelemetryStore::State queued = service->store().state();
    EXPECT_EQ(queued.pendingDays.size(), 1u);
    EXPECT_TRUE(logged(sendFailed));
    EXPECT_FALSE(service->lastSentAt());

    clock.advance(600);
    service->sendIfDue(clock.wallNow());
    EXPECT_FALSE(service->isSending());
    EXPECT_EQ(server.requestCount(path), 1u);
    EXPECT_EQ(service->store().state(), queued);

    clock.advance(3001);  // 3601 s after the attempt; the hourly timer at 3600 s found it too early
    EXPECT_EQ(server.requestCount(path), 1u);
    service->sendIfDue(clock.wallNow());
    awaitUpload(*service);
    EXPECT_EQ(server.requestCount(path), 2u);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), sendFailed), 2);
  }
}

TEST_F(TelemetryServiceTest, AnUntrustedCertificateIsNotDelivered) {
  server.serve(path, ScriptedResponse::text(204, ""));
  // Started only for its CA file. Host, port and name resolution still point at the first server,
  // so the certificate is the only reason to fail. The handshake ends before any HTTP is sent,
  // hence a request count of 0.
  LoopbackHttpsServer stranger;
  CurlHttpClient::Options options = trustingOptions();
  options.caFile = stranger.caFile().string();
  auto service = make(std::make_shared<CurlHttpClient>(options), endpoint());
  service->setEnabled(true);
  yesterday(*service);
  clock.advance(60);
  awaitUpload(*service);
  EXPECT_EQ(server.requestCount(path), 0u);
  EXPECT_TRUE(logged(sendFailed));
  EXPECT_EQ(service->store().state().pendingDays.size(), 1u);
}

TEST_F(TelemetryServiceTest, AStallingServerTimesOutWhileTheMainExecutorRuns) {
  auto gate = std::make_shared<ReplyGate>();
  ScriptedResponse held = ScriptedResponse::text(204, "");
  held.holdUntil = gate;
  server.serve(path, held);
  auto service = make(0.5);
  service->setEnabled(true);
  yesterday(*service);
  clock.advance(60);
  // Makes sure the server already holds the request, so the lines below run during the upload and
  // not before it.
  ASSERT_TRUE(server.waitForRequests(1));

  // The main executor is free while the request waits on its worker.
  EXPECT_TRUE(service->isSending());
  const std::int64_t revision = service->revision();
  service->recordCancel();
  executor.runUntilIdle();
  EXPECT_EQ(service->revision(), revision + 1);
  // One upload at a time.
  service->sendIfDue(clock.wallNow());
  EXPECT_EQ(server.requests().size(), 1u);

  // The upload has to end by its own 0.5 s time-out, so the gate opens only afterwards. Opened
  // earlier, it could let the 204 through and turn the failure into a delivery.
  awaitUpload(*service);
  gate->open();
  EXPECT_TRUE(logged(sendFailed));
  EXPECT_FALSE(logged(sentOneDay));
  EXPECT_EQ(service->store().state().pendingDays.size(), 1u);
}

TEST_F(TelemetryServiceTest, ARedirectToPlainHttpIsNotFollowed) {
  PlainListener plain;
  // 307 keeps the method and the body. With 301 to 303 the upload would fail for another reason,
  // the change to GET, and the test would no longer show that plain http is what stops it.
  server.serve(path, ScriptedResponse::redirect("http://127.0.0.1:" + std::to_string(plain.port()) + path, 307));
  auto service = make();
  service->setEnabled(true);
  yesterday(*service);
  clock.advance(60);
  awaitUpload(*service);
  EXPECT_EQ(server.requestCount(path), 1u);
  EXPECT_FALSE(plain.anyoneConnected());
  EXPECT_TRUE(logged(sendFailed));
  EXPECT_EQ(service->store().state().pendingDays.size(), 1u);
}

TEST_F(TelemetryServiceTest, ATemporaryRedirectToTheSameHttpsServerIsDeliveredWithoutCookies) {
  ScriptedResponse moved = ScriptedResponse::redirect(endpoint("/v1/inbox"), 307);
  // Path=/ covers /v1/inbox too, so a client that kept cookies would send this one back with the
  // second request.
  moved.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
  server.serve(path, moved);
  server.serve("/v1/inbox", ScriptedResponse::text(204, ""));
  auto service = make();
  service->setEnabled(true);
  yesterday(*service);
  clock.advance(60);
  awaitUpload(*service);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].target, "/v1/inbox");
  // The whole body travels a second time, and it is the final address's 204 that counts as the
  // delivery.
  EXPECT_EQ(requests[1].body, requests[0].body);
  EXPECT_EQ(requests[1].header("Cookie"), std::nullopt);
  EXPECT_TRUE(logged(sentOneDay));
  EXPECT_TRUE(service->store().state().pendingDays.empty());
}

// A redirect that would send the document on as a GET without its body delivers nothing, even
// when the page it names answers 200: the days stay queued for the next attempt.
TEST_F(TelemetryServiceTest, ARedirectThatDropsTheBodyIsNotDelivered) {
  for (int status : {301, 302, 303}) {
    SCOPED_TRACE(status);
    server.clear();
    lines.clear();
    fs::remove_all(folder());
    server.serve(path, ScriptedResponse::redirect(endpoint("/welcome"), status));
    server.serve("/welcome", ScriptedResponse::text(200, "<html>welcome</html>"));
    auto service = make();
    service->setEnabled(true);
    yesterday(*service);
    // Read before the attempt, so the comparison below shows that a failed upload leaves the last
    // sent payload alone.
    const std::optional<std::string> lastSent = service->store().lastSentPayload();
    clock.advance(60);
    awaitUpload(*service);
    EXPECT_EQ(server.requestCount(path), 1u);
    // The page would answer 200, so a count of 0 shows that the redirect is refused before it is
    // followed, not judged by its answer.
    EXPECT_EQ(server.requestCount("/welcome"), 0u);
    EXPECT_EQ(service->store().state().pendingDays.size(), 1u) << "the days are kept";
    EXPECT_TRUE(logged(sendFailed));
    EXPECT_FALSE(logged(sentOneDay));
    EXPECT_EQ(service->store().lastSentPayload(), lastSent);
    EXPECT_FALSE(fs::exists(folder() / "last-payload.json"));
    EXPECT_FALSE(service->lastSentAt());
  }
}

// The endpoint's 2xx is the delivery: a body after it that never ends is not waited for, the
// days are counted as sent once and not sent again.
TEST_F(TelemetryServiceTest, ASuccessWithAnEndlessBodyIsDeliveredAtOnceAndOnlyOnce) {
  server.serve(path, ScriptedResponse::endless(200));
  auto service = make();
  service->setEnabled(true);
  yesterday(*service);
  // Real time, because the virtual clock stands still during the transfer. The elapsed time and
  // the body bytes sent must both stay under their bounds: together they show that the client left
  // after the status and did not read on until a time-out.
  const auto started = std::chrono::steady_clock::now();
  clock.advance(60);
  awaitUpload(*service);
  EXPECT_LT(std::chrono::steady_clock::now() - started, tovik::testing::endlessAnswerDeadline);
  EXPECT_LT(server.bodyBytesSent(path), tovik::testing::unreadBodyBound);
  EXPECT_TRUE(logged(sentOneDay));
  EXPECT_FALSE(logged(sendFailed));
  EXPECT_TRUE(service->store().state().pendingDays.empty());
  EXPECT_EQ(service->lastSentAt(), clock.wallNow());

  clock.advance(3 * 3600);  // three hourly checks: nothing is left to send
  executor.runUntilIdle();
  EXPECT_FALSE(service->isSending());
  EXPECT_EQ(server.requestCount(path), 1u);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), sentOneDay), 1);
}

TEST_F(TelemetryServiceTest, ClosedGatesSendNothingAndLogNothing) {
  server.serve(path, ScriptedResponse::text(204, ""));
  // Each row closes one gate and leaves the others open, so a failure names the gate that let
  // something through.
  struct Case {
    const char* name;
    bool enable;
    bool network;
    std::string url;
    bool pending;
  };
  const std::vector<Case> cases = {
      {"statistics off", false, true, endpoint(), true},
      {"network not allowed", true, false, endpoint(), true},
      {"http endpoint", true, true, "http://" + std::string(host) + path, true},
      {"unexpanded endpoint", true, true, "$(TOVIK_TELEMETRY_URL)", true},
      {"todo endpoint", true, true, endpoint("/todo"), true},
      {"nothing due", true, true, endpoint(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    fs::remove_all(folder());
    auto service = make(std::make_shared<CurlHttpClient>(trustingOptions()), c.url, c.network);
    if (c.enable) service->setEnabled(true);
    if (c.pending) yesterday(*service);
    // A service that is on gets three chances to send: the first check at 60 s, the explicit call,
    // and the hourly check, since 60 + 3600 passes 3600. The absent lastAttemptAt shows that a
    // closed gate is not an attempt and does not start the hour of waiting.
    clock.advance(60);
    service->sendIfDue(clock.wallNow());
    clock.advance(3600);
    EXPECT_FALSE(service->isSending());
    EXPECT_EQ(server.requests().size(), 0u);
    EXPECT_EQ(lines, c.enable ? std::vector<std::string>{"Usage statistics: on"} : std::vector<std::string>{});
    EXPECT_FALSE(service->store().state().lastAttemptAt);
  }
}

TEST_F(TelemetryServiceTest, AQARunIsNotAllowedTheNetwork) {
  // The runs below get this store as a bare pointer, so it is declared before them and destroyed
  // after them.
  auto user = std::make_unique<tovik::testing::MemoryDefaults>();
  QARun smokeTest(QARun::Inputs{{"/usr/bin/tovik", "-TovikSmokeTest", "5"}, false, 4242, user.get(), temp / "tmp"});
  QARun normal(QARun::Inputs{{"/usr/bin/tovik"}, false, 4242, user.get(), temp / "tmp"});
  EXPECT_FALSE(TelemetryService::networkAllowed(smokeTest));
  EXPECT_TRUE(TelemetryService::networkAllowed(normal));
  // A snapshot run is a mock run: demo data only, nothing sent.
  QARun snapshots(QARun::Inputs{{"/usr/bin/tovik", "-TovikSnapshotDir", "/tmp/shots"}, true, 4242, user.get(), temp / "tmp"});
  EXPECT_FALSE(TelemetryService::networkAllowed(snapshots));
}

TEST_F(TelemetryServiceTest, SwitchingOnTwiceGivesOneLineOneTimerAndOneFirstCheck) {
  auto service = make();
  service->setEnabled(true);
  service->setEnabled(true);
  executor.runUntilIdle();
  EXPECT_EQ(lines, std::vector<std::string>{"Usage statistics: on"});
  EXPECT_EQ(service->revision(), 1);
  EXPECT_EQ(clock.pendingTimers(), 2u);  // the hourly check and the first check
  server.serve(path, ScriptedResponse::text(204, ""));
  yesterday(*service);
  clock.advance(60);
  awaitUpload(*service);
  EXPECT_EQ(server.requestCount(path), 1u);
  // The first check fires once and is gone, and the hourly one remains. Had the second switch-on
  // set timers of its own, more would be left here.
  EXPECT_EQ(clock.pendingTimers(), 1u);
}

TEST_F(TelemetryServiceTest, SwitchingOffAtLaunchKeepsTheFolderAndSaysNothing) {
  {
    // Leaves a queue behind and is destroyed before the next service opens the folder. That one
    // starts off, so setEnabled(false) changes nothing and must not delete the data as a real
    // switch-off does.
    auto earlier = make();
    yesterday(*earlier);
  }
  ASSERT_TRUE(fs::exists(folder() / "queue.json"));
  auto service = make();
  service->setEnabled(false);
  EXPECT_TRUE(lines.empty());
  EXPECT_TRUE(fs::exists(folder() / "queue.json"));
  EXPECT_EQ(service->revision(), 0);
}

TEST_F(TelemetryServiceTest, SwitchingOffWithDataDeletesTheFolder) {
  auto service = make();
  service->setEnabled(true);
  yesterday(*service);
  ASSERT_TRUE(fs::exists(folder()));
  service->setEnabled(false);
  EXPECT_TRUE(logged("Usage statistics: off, local queue deleted"));
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(service->lastSentAt());
  // Switching on made it 1 and switching off 2; the dictation in between went straight to the
  // store and does not count.
  EXPECT_EQ(service->revision(), 2);

  // Nothing stored: the folder goes without a line.
  lines.clear();
  service->setEnabled(true);
  service->setEnabled(false);
  EXPECT_EQ(lines, std::vector<std::string>{"Usage statistics: on"});
}

TEST_F(TelemetryServiceTest, SwitchingOffCancelsTheUploadTheServerHolds) {
  auto gate = std::make_shared<ReplyGate>();
  ScriptedResponse held = ScriptedResponse::text(204, "");
  held.holdUntil = gate;
  server.serve(path, held);
  auto service = make();
  service->setEnabled(true);
  yesterday(*service);
  clock.advance(60);
  ASSERT_TRUE(server.waitForRequests(1));
  service->setEnabled(false);
  // Ends without the server's answer (its time-out is 30 s): the transfer was cancelled.
  awaitUpload(*service);
  // Opened after the upload has ended, so that a late answer can still be handled by
  // runUntilIdle() before the checks. A cancelled upload is neither a success nor a failure, and
  // neither line may appear.
  gate->open();
  executor.runUntilIdle();
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(service->lastSentAt());
  EXPECT_FALSE(logged(sentOneDay));
  EXPECT_FALSE(logged(sendFailed));
}

TEST_F(TelemetryServiceTest, AnAnswerArrivingAfterOffAndOnIsNotAcknowledged) {
  auto http = std::make_shared<StubbornHttpClient>();
  auto service = make(http, endpoint());
  service->setEnabled(true);
  yesterday(*service);
  clock.advance(60);
  ASSERT_TRUE(http->waitEntered());
  service->setEnabled(false);
  service->setEnabled(true);
  // Off and on again does not end the old request, which is still inside perform(). Its 204
  // belongs to the queue that the switch-off deleted and must not mark anything as sent in the new
  // one.
  EXPECT_TRUE(service->isSending());
  http->release();
  awaitUpload(*service);
  EXPECT_FALSE(fs::exists(folder()));
  EXPECT_FALSE(service->lastSentAt());
  EXPECT_FALSE(service->store().state().lastSentAt);
  EXPECT_FALSE(logged(sentOneDay));
}

TEST_F(TelemetryServiceTest, NothingIsCountedWhileOff) {
  auto service = make();
  service->recordError("URLError.-1009");
  service->recordCancel();
  service->queueCrashReports({{temp / "Tovik-1.ips", at("2024-03-05T08:00:00Z")}});
  EXPECT_EQ(service->revision(), 0);
  EXPECT_FALSE(service->store().state().today);
  EXPECT_TRUE(service->store().state().pendingCrashes.empty());
  EXPECT_FALSE(fs::exists(folder()));

  service->setEnabled(true);
  service->recordError("URLError.-1009");
  service->recordCancel();
  ASSERT_TRUE(service->store().state().today);
  EXPECT_EQ(service->store().state().today->cancels, 1);
  EXPECT_EQ(service->store().state().today->errors.at("URLError.-1009"), 1);
  // One each for switching on, the error and the cancel; the calls made while off added nothing.
  EXPECT_EQ(service->revision(), 3);
}

TEST_F(TelemetryServiceTest, OfFiveCrashReportsTheFirstThreeAreTakenSanitised) {
  const CrashReportSanitizer::Account account = CrashReportSanitizer::currentAccount();
  ASSERT_FALSE(account.homeDirectory.empty());
  // The report is built from the account that runs the test, so the sanitiser has real names to
  // remove. With an empty home directory the searches below would prove nothing.
  ASSERT_GE(account.userName.size(), 2u);
  const std::string text = "{\"pid\": 4242, \"path\": \"" + account.homeDirectory + "/src/tovik\", \"user\": \"" +
                           account.userName + "\"}";
  const fs::path reports = temp / "reports";
  std::vector<CrashReportFile> files;
  for (int i = 1; i <= 5; ++i) {
    const fs::path file = reports / ("Tovik-" + std::to_string(i) + ".ips");
    // The second file is not valid UTF-8 and is dropped, yet it uses up one of the three places:
    // files 1 to 3 are taken, 1 and 3 survive, and 4 and 5 do not move up.
    tovik::testing::writeText(file, i == 2 ? std::string("\xff\xfe not text") : text);
    files.push_back({file, at("2024-03-05T08:00:00Z") - std::chrono::hours(i)});
  }
  auto service = make();
  service->setEnabled(true);
  const std::int64_t revision = service->revision();
  service->queueCrashReports(files);
  const auto& crashes = service->store().state().pendingCrashes;
  ASSERT_EQ(crashes.size(), 2u);
  EXPECT_EQ(crashes[0].fileName, "Tovik-1.ips");
  EXPECT_EQ(crashes[1].fileName, "Tovik-3.ips");
  // The entry keeps the file's own date, here 08:00 less three hours, and not the time of
  // queueing.
  EXPECT_EQ(crashes[1].capturedAt, files[2].date);
  for (const CrashEntry& crash : crashes) {
    EXPECT_EQ(crash.report.find(account.homeDirectory + "/"), std::string::npos) << crash.report;
    EXPECT_EQ(crash.report.find("\"" + account.userName + "\""), std::string::npos) << crash.report;
    EXPECT_NE(crash.report.find("~/src/tovik"), std::string::npos) << crash.report;
    EXPECT_EQ(crash.report.find("4242"), std::string::npos) << crash.report;
  }
  EXPECT_EQ(service->revision(), revision + 1);
}

TEST_F(TelemetryServiceTest, ANewInstallIdentifierIsWrittenEvenWhileOff) {
  auto service = make();
  const auto before = service->store().state().installID;
  service->regenerateInstallID();
  const auto after = service->store().state().installID;
  EXPECT_NE(after, before);
  // Read back from disk, because the new identifier must be stored and not only changed in memory.
  const nlohmann::json queue = nlohmann::json::parse(readText(folder() / "queue.json"));
  EXPECT_EQ(queue["installID"], after.toString());
  EXPECT_EQ(lines, std::vector<std::string>{"Usage statistics: new install id"});
  EXPECT_EQ(service->revision(), 1);
}

TEST_F(TelemetryServiceTest, ThePreviewRightAfterSwitchingOnIsAnEmptyDocument) {
  auto service = make();
  service->setEnabled(true);
  const nlohmann::json preview = nlohmann::json::parse(service->nextPayloadJSON());
  EXPECT_TRUE(preview["days"].empty());
  EXPECT_TRUE(preview["crashes"].empty());
  EXPECT_EQ(preview["model_id"], "large-v3-turbo");
}

// The payload names the language the interface runs in, which the user may have chosen against
// the system's (English on a Russian system, Russian on an English one).
TEST_F(TelemetryServiceTest, ThePayloadNamesTheInterfacesLanguageNotTheSystems) {
  struct Case {
    const char* system;
    UiLanguage interface;
    const char* expected;
  };
  const Case cases[] = {{"en", UiLanguage::ru, "ru"}, {"ru", UiLanguage::en, "en"}, {"en", UiLanguage::en, "en"}};
  const char* before = std::getenv("LANGUAGE");
  // setenv() may invalidate the pointer getenv() returned, so the value is copied before the loop.
  // After it, the pointer is only tested for null, which tells a variable that was unset from one
  // that was empty.
  const std::string saved = before ? before : "";
  for (const Case& c : cases) {
    ::setenv("LANGUAGE", c.system, 1);
    app::testing::LanguageGuard language(c.interface);
    auto service = make();
    service->setContextProvider(TelemetryService::defaultContext);
    service->setEnabled(true);
    EXPECT_EQ(nlohmann::json::parse(service->nextPayloadJSON())["interface_language"].get<std::string>(), c.expected)
        << "system " << c.system;
  }
  if (before) {
    ::setenv("LANGUAGE", saved.c_str(), 1);
  } else {
    ::unsetenv("LANGUAGE");
  }
}

}  // namespace
}  // namespace tovik::app
