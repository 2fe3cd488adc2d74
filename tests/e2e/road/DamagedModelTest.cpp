// A model damaged after its install never types: the recommended model is downloaded from a
// stand-in hub (a loopback HTTPS server serving the scripted model with its digests), then its
// weights are written over in place with zeros behind their header, the same size. A dictation
// then shows the damaged-model sentence, types nothing and keeps the take; once the model is
// deleted and downloaded again, pasting the last dictation recognises the kept take and types it.
#include <fstream>

#include "platform/net/CurlHttpClient.h"
#include "road/BackendRoadFixture.h"
#include "speech/models/ModelFiles.h"
#include "tests/support/LoopbackHttpsServer.h"

namespace tovik::e2e {
namespace {

namespace fs = std::filesystem;
using tovik::testing::LoopbackHttpsServer;
using tovik::testing::ScriptedResponse;

constexpr const char* kRevision = "0123456789abcdef0123456789abcdef01234567";
const std::string kDamaged = "Файлы модели повреждены. Удалите модель и скачайте заново.";

class DamagedModelTest : public BackendRoadTest {
 protected:
  void SetUp() override {
    BackendRoadTest::SetUp();
    removeModel();
    // The recommended model as the hub publishes it: the catalogue names each file with its
    // size and digest, and the hub serves its bytes.
    const std::string id = ModelCatalog::defaultModelID;
    std::vector<MLXWhisperModelFile> files;
    for (const auto& [name, remote] : {std::pair<std::string, std::string>{"config.json", "config.json"},
                                       {"weights.safetensors", "model.safetensors"}}) {
      const fs::path file = recogniser() / name;
      files.emplace_back(name, static_cast<std::int64_t>(fs::file_size(file)), ModelFiles::sha256(file), remote);
      hub.serve("/hub/" + id + "/resolve/" + kRevision + "/" + remote, ScriptedResponse::text(200, readAll(file)));
    }
    models = MLXWhisperModelManager{};
    models.rootDirectory = TovikPaths::models(paths) / "mlx-whisper";
    models.endpoint = hub.url("/hub/");
    models.http = std::make_shared<CurlHttpClient>(CurlHttpClient::Options{hub.caFile().string()});
    models.catalogOverride = {MLXWhisperModelInfo{id, "Scripted", 0, "", kRevision, files}};
  }

  // Asks the backend for the recommended model, as the download button does, and waits until it
  // is installed and ready.
  void download() {
    backend->downloadModel(ModelCatalog::defaultModelID);
    ASSERT_TRUE(waitFor([&] { return model->asrReadiness.get() == app::ASRReadiness::ready(); }))
        << logText();
  }

  // Zeros over every byte behind the weights' header, in place: the file keeps its size.
  void zeroWeightsInPlace() {
    const fs::path weights = models.directory(ModelCatalog::defaultModelID) / "weights.safetensors";
    const std::uintmax_t size = fs::file_size(weights);
    std::fstream file(weights, std::ios::binary | std::ios::in | std::ios::out);
    std::uint64_t header = 0;
    file.read(reinterpret_cast<char*>(&header), sizeof header);
    file.seekp(static_cast<std::streamoff>(sizeof header + header));
    const std::string zeros(size - sizeof header - header, '\0');
    file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    file.close();
    ASSERT_EQ(fs::file_size(weights), size);
  }

  LoopbackHttpsServer hub;
};

TEST_F(DamagedModelTest, AModelZeroedInPlaceTypesNothingKeepsTheTakeAndPasteLastTypesItOnceDownloadedAgain) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  startBackend();
  ASSERT_EQ(model->asrReadiness.get(), app::ASRReadiness::notInstalled());
  download();
  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return window.fields().line == kCleaned; })) << window.fields().line << logText();
  ASSERT_TRUE(waitFor([&] { return idle() && backend->inserter().pendingRestore().isDone(); }));

  zeroWeightsInPlace();
  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return !notices().empty() && notices().back() == kDamaged; }))
      << ::testing::PrintToString(notices()) << logText();
  ASSERT_TRUE(waitFor([&] { return state() != DictationState::Kind::transcribing; }));
  EXPECT_EQ(window.fields().line, kCleaned) << "nothing typed";
  EXPECT_TRUE(backend->controller().hasRecoverableAudio()) << "the take is kept";
  EXPECT_EQ(logLinesWith("WhisperModelError.changed"), 1u) << logText();
  EXPECT_EQ(logLinesWith("end: inserted"), 1u) << "only the first dictation";

  // As the sentence says: the model deleted, then downloaded again from the hub.
  backend->deleteModel(ModelCatalog::defaultModelID);
  ASSERT_TRUE(waitFor([&] { return model->asrReadiness.get() == app::ASRReadiness::notInstalled(); })) << logText();
  download();
  EXPECT_TRUE(backend->controller().hasRecoverableAudio());
  backend->pasteLastDictation(false);
  ASSERT_TRUE(waitFor([&] { return window.fields().line == kCleaned + kCleaned; })) << window.fields().line << logText();
  EXPECT_FALSE(backend->controller().hasRecoverableAudio());
  EXPECT_EQ(logLinesWith("Dictation #2 recovered"), 1u) << logText();
  EXPECT_TRUE(waitFor([&] { return logLinesWith("Dictation #2 end: inserted") == 1; })) << logText();
}

}  // namespace
}  // namespace tovik::e2e
