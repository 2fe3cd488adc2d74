// The backend with the real model manager downloading from a loopback HTTPS hub: the
// catalogue names two generated models, only the older one is installed.
#include "app/backend/PreparedModels.h"
#include "platform/net/CurlHttpClient.h"
#include "speech/models/ModelFiles.h"
#include "tests/app/backend/ModelFakes.h"
#include "tests/support/LoopbackHttpsServer.h"

namespace tovik::app::testing {
namespace {

using tovik::testing::LoopbackHttpsServer;
using tovik::testing::ScriptedResponse;

constexpr const char* kRevision = "0123456789abcdef0123456789abcdef01234567";
constexpr std::uint64_t kWeightBytes = 3 * 1024 * 1024;

char weightByte(std::uint64_t offset) { return static_cast<char>((offset * 7 + 3) % 251); }

class RealBackendDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    world.front = FrontmostApp{"Editor", "editor", kEditorPid};
    useModelFakes(world, side);
    auto fakes = world.adjust;
    world.adjust = [fakes](RealBackendDependencies& deps) {
      fakes(deps);
      deps.downloadModel = {};  // the manager's own download
    };
    world.installModel(kLegacy);
    world.defaults.set(PreparedModels::defaultsKey, Defaults::Json::array({kLegacy}));

    std::string weights(kWeightBytes, '\0');
    for (std::uint64_t i = 0; i < kWeightBytes; ++i) weights[i] = weightByte(i);
    const auto digestOf = [&](const std::string& name, const std::string& bytes) {
      tovik::testing::writeText(world.temp / name, bytes);
      return ModelFiles::sha256(world.temp / name);
    };
    MLXWhisperModelInfo generated{kDefault,
                                  "Generated",
                                  static_cast<std::int64_t>(kWeightBytes),
                                  "",
                                  kRevision,
                                  {MLXWhisperModelFile("config.json", static_cast<std::int64_t>(config.size()),
                                                       digestOf("config.digest", config)),
                                   MLXWhisperModelFile("weights.safetensors", static_cast<std::int64_t>(kWeightBytes),
                                                       digestOf("weights.digest", weights))}};
    world.manager.catalogOverride = {generated, smallEntry(kLegacy)};
    world.manager.endpoint = server.url("/hub/");
    world.manager.http = std::make_shared<CurlHttpClient>(CurlHttpClient::Options{server.caFile().string()});
  }

  static std::string filePath(const std::string& name) {
    return "/hub/" + kDefault + "/resolve/" + kRevision + "/" + name;
  }
  ScriptedResponse weightsResponse() const {
    ScriptedResponse response;
    response.generatedLength = kWeightBytes;
    response.generator = [](std::uint64_t offset, char* out, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) out[i] = weightByte(offset + i);
    };
    return response;
  }
  const ModelRow& row(const std::string& id) {
    for (const ModelRow& r : world.model->models.get()) {
      if (r.id == id) return r;
    }
    throw std::runtime_error("no row " + id);
  }
  // Real time: the transfer runs on the manager's worker.
  bool waitFor(const std::function<bool()>& done) {
    return world.executor.runUntil(done, std::chrono::seconds(30));
  }

  std::string config = R"({"n_mels": 128, "n_audio_ctx": 1500})";
  LoopbackHttpsServer server;
  BackendWorld world;
  ModelSide side;
};

TEST_F(RealBackendDownload, TheRecommendedModelDownloadsInstallsAndBecomesTheRecogniser) {
  server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
  server.serve(filePath("weights.safetensors"), weightsResponse());
  world.launch();
  ASSERT_EQ(world.backend->transcriberModelID(), kLegacy);
  std::vector<double> fractions;
  auto watch = world.model->models.subscribe([&](const std::vector<ModelRow>& rows) {
    for (const ModelRow& r : rows) {
      if (r.id == kDefault && r.status.kind == ModelStatus::Kind::downloading) {
        if (fractions.empty() || fractions.back() != r.status.progress) fractions.push_back(r.status.progress);
      }
    }
  });

  world.backend->downloadModel(kDefault);
  ASSERT_TRUE(waitFor([&] { return !world.backend->isDownloading(kDefault); }));
  world.executor.runUntilIdle();
  EXPECT_TRUE(world.logged("I Model download finished: " + kDefault)) << ::testing::PrintToString(world.lines);
  ASSERT_GE(fractions.size(), 3u) << "progress showed on the way";
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end())) << ::testing::PrintToString(fractions);
  EXPECT_TRUE(world.manager.isInstalled(kDefault));
  EXPECT_EQ(row(kDefault).status, ModelStatus::installed());
  EXPECT_EQ(world.model->models.get()[0].id, kDefault);
  EXPECT_EQ(world.backend->transcriberModelID(), kDefault);
  EXPECT_TRUE(modelTranscriber(world, world.transcribers.size() - 1).loaded);
  EXPECT_EQ(world.model->asrReadiness.get(), ASRReadiness::ready());
}

TEST_F(RealBackendDownload, ACutBodyLeavesTheFailureOnTheRow) {
  server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
  ScriptedResponse cut = weightsResponse();
  cut.cutAfter = kWeightBytes / 2;
  server.serve(filePath("weights.safetensors"), cut);
  world.launch();
  world.backend->downloadModel(kDefault);
  ASSERT_TRUE(waitFor([&] { return !world.backend->isDownloading(kDefault); }));
  world.executor.runUntilIdle();
  EXPECT_TRUE(row(kDefault).downloadFailure.has_value());
  EXPECT_EQ(row(kDefault).status, ModelStatus::notInstalled());
  EXPECT_TRUE(world.loggedWith("E Model download failed: " + kDefault + ": download")) << ::testing::PrintToString(world.lines);
  EXPECT_EQ(world.backend->transcriberModelID(), kLegacy);
  EXPECT_FALSE(world.manager.isInstalled(kDefault));
}

}  // namespace
}  // namespace tovik::app::testing
