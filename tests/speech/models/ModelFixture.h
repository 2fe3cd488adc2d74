/*
 * Runs model downloads against a local server and hands their results back as plain values. The
 * constructor points the manager at the fixture's folder, server, clock and free-space reading. A
 * test then scripts the server, through serveModel or with its own responses, and calls download,
 * which spawns the coroutine in the scope and drives the executor until the outcome is filled.
 * Declaration order matters: the clock and the scope are built on the executor, and the scope,
 * declared last, is destroyed first.
 */
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/Task.h"
#include "core/async/TaskScope.h"
#include "core/async/VirtualClock.h"
#include "platform/net/CurlHttpClient.h"
#include "speech/models/MLXWhisperModelManager.h"
#include "speech/models/ModelFiles.h"
#include "tests/support/LoopbackHttpsServer.h"
#include "tests/support/TempFolder.h"

namespace tovik::testing {

// The digest function takes a path, so the bytes go through a scratch file that each call
// overwrites.
inline std::string sha256Of(const std::string& bytes, TempFolder& scratch) {
  const auto file = scratch / "digest-scratch";
  writeText(file, bytes);
  return ModelFiles::sha256(file);
}

// A two-file model served by a loopback HTTPS hub, a manager with its own catalogue, virtual
// time and a main executor. The weights are published under another remote name, like the
// recommended model's.
class ModelFixture : public ::testing::Test {
 protected:
  static constexpr const char* id = "test-owner/tiny whisper";
  static constexpr const char* revision = "0123456789abcdef0123456789abcdef01234567";

  TempFolder temp;
  LoopbackHttpsServer server;
  ManualExecutor executor;
  VirtualClock clock{executor};
  std::string config = R"({"n_mels": 80, "n_audio_ctx": 1500, "n_vocab": 51866})";
  std::string weights;
  MLXWhisperModelManager manager;
  std::optional<std::int64_t> space;  // what the free-space reading answers
  std::mutex progressMutex;
  std::vector<double> progress;
  TaskScope scope{executor};

  ModelFixture() {
    // A fixed pattern starting 3, 10, 17 and repeating every 251 bytes, so the digest is the same
    // on each run.
    for (int i = 0; i < 3000; ++i) weights.push_back(static_cast<char>((i * 7 + 3) % 251));
    manager.rootDirectory = temp / "models" / "mlx-whisper";
    manager.endpoint = server.url("/hub/");
    manager.http = std::make_shared<CurlHttpClient>(CurlHttpClient::Options{server.caFile().string()});
    manager.clock = &clock;
    // Reads the member at call time, so a test can set it after construction; until then the
    // answer is nullopt.
    manager.availableSpace = [this](const std::filesystem::path&) { return space; };
    // Sizes and digests are taken from the two strings here; after changing either one, a test
    // needs a new entry for the catalogue to match.
    manager.catalogOverride = {entry(sha256Of(config, temp), sha256Of(weights, temp))};
  }

  MLXWhisperModelInfo entry(std::string configDigest, std::string weightsDigest) const {
    return {id,
            "Tiny",
            4000,
            "test model",
            revision,
            {MLXWhisperModelFile("config.json", static_cast<std::int64_t>(config.size()), std::move(configDigest)),
             MLXWhisperModelFile("weights.safetensors", static_cast<std::int64_t>(weights.size()),
                                 std::move(weightsDigest), "model.safetensors")}};
  }

  // The path the hub serves a file of the model at (the name's space percent-encoded).
  static std::string filePath(const std::string& remoteName) {
    return std::string("/hub/test-owner/tiny%20whisper/resolve/") + revision + "/" + remoteName;
  }
  static std::string listingPath() {
    return std::string("/hub/api/models/test-owner/tiny%20whisper/tree/") + revision;
  }

  void serveModel() {
    server.serve(filePath("config.json"), ScriptedResponse::text(200, config));
    server.serve(filePath("model.safetensors"), ScriptedResponse::text(200, weights));
  }

  std::filesystem::path folder() const { return manager.directory(id); }
  // Listing requests are not counted, so zero means that neither file was asked for.
  std::size_t fileRequests() const {
    return server.requestCount(filePath("config.json")) + server.requestCount(filePath("model.safetensors"));
  }

  struct Outcome {
    std::optional<std::filesystem::path> folder;
    std::exception_ptr error;
    bool done = false;
  };

  // Turns a thrown error into a value, so a failed download does not throw into the scope. The
  // flag is set last on both paths, because download stops driving the executor once it is true.
  static Task<void> collect(Task<std::filesystem::path> task, Outcome* out) {
    try {
      out->folder = co_await std::move(task);
    } catch (...) {
      out->error = std::current_exception();
    }
    out->done = true;
  }

  MLXWhisperModelManager::Progress recorder() {
    return [this](double fraction) {
      std::lock_guard lock(progressMutex);
      progress.push_back(fraction);
    };
  }

  // Runs one download to its end on the main executor.
  Outcome download(MLXWhisperModelManager::Progress onProgress = {}) {
    Outcome outcome;
    // A callback passed in replaces the recorder, and the recorded fractions then stay as they
    // were.
    scope.spawn(collect(manager.download(id, onProgress ? onProgress : recorder()), &outcome));
    EXPECT_TRUE(executor.runUntil([&] { return outcome.done; }, std::chrono::seconds(30)));
    return outcome;
  }

  std::vector<double> progressSeen() {
    std::lock_guard lock(progressMutex);
    return progress;
  }
};

}  // namespace tovik::testing
