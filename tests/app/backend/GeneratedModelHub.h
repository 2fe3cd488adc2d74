#pragma once

// A model of generated files that a loopback HTTPS hub serves to the backend's real model
// manager: its catalogue entry names the files with their digests, and the hub answers with the
// same bytes (the weights made as they are sent).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/net/CurlHttpClient.h"
#include "speech/models/ModelFiles.h"
#include "tests/app/backend/ModelFakes.h"
#include "tests/support/LoopbackHttpsServer.h"

namespace tovik::app::testing {

class GeneratedModelHub {
 public:
  static constexpr const char* kRevision = "0123456789abcdef0123456789abcdef01234567";

  GeneratedModelHub(std::string id, std::uint64_t weightBytes) : id_(std::move(id)), weightBytes_(weightBytes) {}

  const std::string config = R"({"n_mels": 128, "n_audio_ctx": 1500})";
  std::uint64_t weightBytes() const { return weightBytes_; }

  // The backend's downloads go through the real manager, whose catalogue holds this model and a
  // small entry for `other`, fetched from `server`.
  void serveTo(BackendWorld& world, const tovik::testing::LoopbackHttpsServer& server, const std::string& other) const {
    auto fakes = world.adjust;
    world.adjust = [fakes](RealBackendDependencies& deps) {
      fakes(deps);
      deps.downloadModel = {};  // the manager's own download
    };
    std::string weights(weightBytes_, '\0');
    for (std::uint64_t i = 0; i < weightBytes_; ++i) weights[i] = weightByte(i);
    const auto digestOf = [&](const std::string& name, const std::string& bytes) {
      tovik::testing::writeText(world.temp / name, bytes);
      return ModelFiles::sha256(world.temp / name);
    };
    const auto size = [](std::uint64_t bytes) { return static_cast<std::int64_t>(bytes); };
    MLXWhisperModelInfo generated{id_,
                                  "Generated",
                                  size(weightBytes_),
                                  "",
                                  kRevision,
                                  {MLXWhisperModelFile("config.json", size(config.size()), digestOf("config.digest", config)),
                                   MLXWhisperModelFile("weights.safetensors", size(weightBytes_),
                                                       digestOf("weights.digest", weights))}};
    world.manager.catalogOverride = {generated, smallEntry(other)};
    world.manager.endpoint = server.url("/hub/");
    world.manager.http = std::make_shared<CurlHttpClient>(CurlHttpClient::Options{server.caFile().string()});
  }

  std::string filePath(const std::string& name) const { return "/hub/" + id_ + "/resolve/" + kRevision + "/" + name; }

  tovik::testing::ScriptedResponse weightsResponse() const {
    tovik::testing::ScriptedResponse response;
    response.generatedLength = weightBytes_;
    response.generator = [](std::uint64_t offset, char* out, std::size_t count) {
      for (std::size_t i = 0; i < count; ++i) out[i] = weightByte(offset + i);
    };
    return response;
  }

 private:
  static char weightByte(std::uint64_t offset) { return static_cast<char>((offset * 5 + 1) % 251); }

  std::string id_;
  std::uint64_t weightBytes_;
};

}  // namespace tovik::app::testing
