// The backend with the real model manager downloading from a loopback HTTPS hub: the
// catalogue names two generated models, only the older one is installed.
#include "app/backend/PreparedModels.h"
#include "app/model/UserFacingText.h"
#include "tests/app/backend/GeneratedModelHub.h"
#include "tests/support/WrongAnswers.h"

namespace tovik::app::testing {
namespace {

using tovik::testing::LoopbackHttpsServer;
using tovik::testing::ScriptedResponse;

// Each test starts from a world where only the older model is installed and the hub is ready to be
// scripted. A test sets the server's answers, launches the world, starts a download and waits in
// real time, then drains the main executor before it reads the row, the log and the manager.
// Recognisers are the fakes of useModelFakes, so a downloaded model is never really loaded.
class RealBackendDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    world.front = FrontmostApp{"Editor", "editor", kEditorPid};
    // This only stores a hook in world.adjust. It takes effect when launch builds the
    // dependencies, so it has to be in place before a test launches.
    useModelFakes(world, side);
    world.installModel(kLegacy);
    world.defaults.set(PreparedModels::defaultsKey, Defaults::Json::array({kLegacy}));
    hub.serveTo(world, server, kLegacy);
  }

  std::string filePath(const std::string& name) const { return hub.filePath(name); }
  ScriptedResponse weightsResponse() const { return hub.weightsResponse(); }
  // Throws when the ID is not listed, so a missing row fails the test with its name. Look the row
  // up again after running the executor instead of keeping the reference, since the list may have
  // been replaced.
  const ModelRow& row(const std::string& id) {
    for (const ModelRow& r : world.model->models.get()) {
      if (r.id == id) return r;
    }
    throw std::runtime_error("no row " + id);
  }
  // Real time: the transfer runs on the manager's worker.
  bool waitFor(const std::function<bool()>& done) {
    // Gives up after 30 seconds and reports it through the result, which is why the callers assert
    // on it. The world's virtual clock does not move meanwhile.
    return world.executor.runUntil(done, std::chrono::seconds(30));
  }

  GeneratedModelHub hub{kDefault, 3 * 1024 * 1024};
  // A reference into `hub`, which must therefore stay declared above it: members are initialised
  // in the order of their declaration.
  const std::string& config = hub.config;
  LoopbackHttpsServer server;
  BackendWorld world;
  ModelSide side;
};

TEST_F(RealBackendDownload, TheRecommendedModelDownloadsInstallsAndBecomesTheRecogniser) {
  server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
  server.serve(filePath("weights.safetensors"), weightsResponse());
  world.launch();
  // Pins the starting point, so that the later change of recogniser can only be the download's
  // doing.
  ASSERT_EQ(world.backend->transcriberModelID(), kLegacy);
  std::vector<double> fractions;
  auto watch = world.model->models.subscribe([&](const std::vector<ModelRow>& rows) {
    for (const ModelRow& r : rows) {
      if (r.id == kDefault && r.status.kind == ModelStatus::Kind::downloading) {
        // The whole list arrives on each change, so the same fraction may be seen twice in a row.
        // 0.2, 0.2, 0.5 is kept as 0.2, 0.5, while a step backwards would still be kept and would
        // fail the sorting check.
        if (fractions.empty() || fractions.back() != r.status.progress) fractions.push_back(r.status.progress);
      }
    }
  });

  world.backend->downloadModel(kDefault);
  ASSERT_TRUE(waitFor([&] { return !world.backend->isDownloading(kDefault); }));
  // The end of the transfer is not the end of the work: the switch to the new recogniser and its
  // preparation still run on the main executor. side.prepareSeconds is 0 here, so they need no
  // advance of the virtual clock.
  world.executor.runUntilIdle();
  EXPECT_TRUE(world.logged("I Model download finished: " + kDefault)) << ::testing::PrintToString(world.lines);
  // Two values could be just the beginning and the end; a third shows that something was reported
  // in between.
  ASSERT_GE(fractions.size(), 3u) << "progress showed on the way";
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << ::testing::PrintToString(fractions);
  EXPECT_TRUE(world.manager.isInstalled(kDefault));
  EXPECT_EQ(row(kDefault).status, ModelStatus::installed());
  EXPECT_EQ(world.model->models.get()[0].id, kDefault);
  EXPECT_EQ(world.backend->transcriberModelID(), kDefault);
  // The newest recogniser is the last in the list. The cast inside modelTranscriber holds because
  // useModelFakes makes every recogniser a ModelTranscriber.
  EXPECT_TRUE(modelTranscriber(world, world.transcribers.size() - 1).loaded);
  EXPECT_EQ(world.model->asrReadiness.get(), ASRReadiness::ready());
}

TEST_F(RealBackendDownload, ACutBodyLeavesTheFailureOnTheRow) {
  server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
  ScriptedResponse cut = weightsResponse();
  // Half of the weights arrive and then the body stops, so the file exists only in part.
  cut.cutAfter = hub.weightBytes() / 2;
  server.serve(filePath("weights.safetensors"), cut);
  world.launch();
  world.backend->downloadModel(kDefault);
  ASSERT_TRUE(waitFor([&] { return !world.backend->isDownloading(kDefault); }));
  world.executor.runUntilIdle();
  // The failure and the status are separate fields: the row goes back to not installed and carries
  // the reason beside it. The older model's recogniser stays in use.
  EXPECT_TRUE(row(kDefault).downloadFailure.has_value());
  EXPECT_EQ(row(kDefault).status, ModelStatus::notInstalled());
  // Matched by its beginning only, which leaves the exact kind of download failure open.
  EXPECT_TRUE(world.loggedWith("E Model download failed: " + kDefault + ": download")) << ::testing::PrintToString(world.lines);
  EXPECT_EQ(world.backend->transcriberModelID(), kLegacy);
  EXPECT_FALSE(world.manager.isInstalled(kDefault));
}

// A hub that answers a file with a redirect loop or a redirect to http answered: the row says
// the server answered wrongly, not that it cannot be reached.
TEST_F(RealBackendDownload, ARedirectLoopOrARedirectToHttpIsTheHubsWrongAnswer) {
  struct Case {
    const char* what;
    tovik::testing::ScriptedResponse weights;
    const char* cause;  // the logged error's code
  };
  // In the first case the weights' address redirects to itself, so following it never ends. In the
  // second the target is on the same host and port and only the scheme differs, which makes the
  // scheme the reason for the refusal.
  const Case cases[] = {
      {"a redirect loop", ScriptedResponse::redirect(server.url(filePath("weights.safetensors"))), "URLError.-1007"},
      {"a redirect to http",
       ScriptedResponse::redirect("http://127.0.0.1:" + std::to_string(server.port()) + "/cdn/weights", 302),
       "URLError.-1022"},
  };
  server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
  world.launch();
  // One launched backend goes through both cases, so this also shows that a failed download can be
  // started again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.serve(filePath("weights.safetensors"), c.weights);
    // Earlier lines are taken out first, so the log check below can only match what this case
    // wrote.
    world.takeLines();
    world.backend->downloadModel(kDefault);
    ASSERT_TRUE(waitFor([&] { return !world.backend->isDownloading(kDefault); }));
    world.executor.runUntilIdle();
    // Both cases look the same to the user; only the code in the log line tells them apart, -1007
    // for the loop and -1022 for http.
    EXPECT_EQ(row(kDefault).downloadFailure, ModelDownloadFailure::serverError(0));
    EXPECT_EQ(UserFacingText::message(*row(kDefault).downloadFailure, world.manager.endpoint),
              "Сервер загрузки ответил некорректно. Попробуйте позже.");
    EXPECT_TRUE(world.logged("E Model download failed: " + kDefault + ": download.serverError.0 (" + c.cause + ")"))
        << ::testing::PrintToString(world.lines);
    EXPECT_FALSE(world.manager.isInstalled(kDefault));
  }
}

// The hub sends the weights on to a content server that was reached and answered wrongly, over
// HTTP/1.1 or HTTP/2: the row says the server answered wrongly, never that the connection failed;
// a body cut or reset part-way may be the network's. The log carries the failure's code.
TEST_F(RealBackendDownload, AContentServerThatAnsweredWronglyIsNeverTheUsersConnection) {
  tovik::testing::StandIns cdn({server.caFile()});
  world.manager.http = std::make_shared<CurlHttpClient>(CurlHttpClient::Options{cdn.caFile().string()});
  world.launch();
  std::vector<tovik::testing::ScriptedAnswer> rows = tovik::testing::wrongAnswers();
  // Cut bodies join the wrong answers in one table and run through the same steps; only the
  // expected failure differs, by the code each row carries.
  for (tovik::testing::ScriptedAnswer& cut : tovik::testing::cutAnswers()) rows.push_back(std::move(cut));
  for (const tovik::testing::ScriptedAnswer& answer : rows) {
    SCOPED_TRACE(answer.what);
    // Every case uses the same paths, so both servers are emptied first. That removes config.json
    // as well, hence it is served anew each time.
    cdn.reset();
    server.clear();
    server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
    // script prepares the content server's answer and gives back the address for the hub's
    // redirect.
    server.serve(filePath("weights.safetensors"), ScriptedResponse::redirect(answer.script(cdn, "/cdn/weights")));
    world.takeLines();
    world.backend->downloadModel(kDefault);
    ASSERT_TRUE(waitFor([&] { return !world.backend->isDownloading(kDefault); }));
    world.executor.runUntilIdle();
    // Only -1005 is put down to the connection. A row with -1007, say, expects serverError(0), the
    // second message and a log line ending in "download.serverError.0 (URLError.-1007)".
    const bool connection = answer.urlCode == -1005;
    const ModelDownloadFailure expected =
        connection ? ModelDownloadFailure::noNetwork() : ModelDownloadFailure::serverError(0);
    EXPECT_EQ(row(kDefault).downloadFailure, expected);
    EXPECT_EQ(UserFacingText::message(*row(kDefault).downloadFailure, world.manager.endpoint),
              connection ? "Нет подключения к интернету. Проверьте сеть и повторите."
                         : "Сервер загрузки ответил некорректно. Попробуйте позже.");
    EXPECT_TRUE(world.logged("E Model download failed: " + kDefault + ": " + expected.code() + " (URLError." +
                             std::to_string(answer.urlCode) + ")"))
        << ::testing::PrintToString(world.lines);
    EXPECT_FALSE(world.manager.isInstalled(kDefault));
  }
}

// The hub answered and sent the weights on to a host that cannot be reached: the row names that
// host, not the hub.
TEST_F(RealBackendDownload, AnUnreachableRedirectTargetIsNamedNotTheHub) {
  const std::uint16_t closed = tovik::testing::unusedLoopbackPort();
  world.manager.http = std::make_shared<CurlHttpClient>(
      CurlHttpClient::Options{server.caFile().string(), "Tovik", {{"cdn.test", closed, "127.0.0.1"}}});
  world.launch();
  struct Case {
    std::string location;
    std::string host;
    const char* cause;
  };
  // Two ways of being unreachable: cdn.test resolves but nobody listens on the port, giving -1004,
  // while nosuch.invalid has no mapping and its reserved ending never resolves, giving -1003.
  const Case cases[] = {
      {"https://cdn.test:" + std::to_string(closed) + "/blob", "cdn.test", "URLError.-1004"},
      {"https://nosuch.invalid/blob", "nosuch.invalid", "URLError.-1003"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    server.clear();
    server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
    server.serve(filePath("weights.safetensors"), ScriptedResponse::redirect(c.location));
    world.takeLines();
    world.backend->downloadModel(kDefault);
    ASSERT_TRUE(waitFor([&] { return !world.backend->isDownloading(kDefault); }));
    world.executor.runUntilIdle();
    ASSERT_TRUE(row(kDefault).downloadFailure.has_value());
    // The hub's endpoint is passed in as in the other tests, yet the text must name the redirect's
    // host, so the failure itself has to carry it.
    EXPECT_EQ(UserFacingText::message(*row(kDefault).downloadFailure, world.manager.endpoint),
              "Не удаётся связаться с сервером загрузки (" + c.host +
                  "). Возможно, он недоступен из вашей сети — попробуйте позже или через другую сеть.");
    EXPECT_TRUE(world.logged("E Model download failed: " + kDefault + ": download.serverUnreachable (" + c.cause + ")"))
        << ::testing::PrintToString(world.lines);
  }
}

}  // namespace
}  // namespace tovik::app::testing
