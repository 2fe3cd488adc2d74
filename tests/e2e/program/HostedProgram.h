#pragma once

// The whole program as a test host runs it (only its model catalogue set), on a HOME whose
// first run is done and whose recommended model is a scripted one (the road's, unless a test
// gives another). The user holds the default key and speaks into the FIFO microphone. A second
// program on the same HOME is a restart: its log is what it wrote itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "app/backend/PreparedModels.h"
#include "road/BackendRoad.h"
#include "road/RoadFixture.h"

namespace tovik::e2e {

// How a hosted run is started.
struct HostedProgramOptions {
  std::filesystem::path model = scriptedModel();  // a model folder the test tool wrote
  // Variables set (a value) or removed (none) in the program's environment.
  std::map<std::string, std::optional<std::string>> environment = {};
};

class HostedProgram {
 public:
  using Options = HostedProgramOptions;

  explicit HostedProgram(Options options = {})
      : paths_(TovikPaths::Environment::fromProcess()), logStart_(readAll(logFile()).size()) {
    BackendRoad::installAsRecommended(paths_, options.model);
    const std::filesystem::path config = TovikPaths::configBase(paths_) / "Tovik";
    std::filesystem::create_directories(config);
    std::ofstream(config / "defaults.json")
        << nlohmann::json{{"TovikHasCompletedOnboarding", true},
                          {app::PreparedModels::defaultsKey, {ModelCatalog::defaultModelID}}}
               .dump();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setenv("TOVIK_HOST_MODEL_FOLDER", options.model.c_str(), 1);
      for (const auto& [name, value] : options.environment) {
        if (value) {
          ::setenv(name.c_str(), value->c_str(), 1);
        } else {
          ::unsetenv(name.c_str());
        }
      }
      ::execl(TOVIK_PROGRAM_HOST, TOVIK_PROGRAM_HOST, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  HostedProgram(const HostedProgram&) = delete;
  HostedProgram& operator=(const HostedProgram&) = delete;
  ~HostedProgram() {
    if (exited_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  const TovikPaths::Environment& paths() const { return paths_; }
  pid_t pid() const { return pid_; }

  std::string log() const {
    const std::string all = readAll(logFile());
    return all.size() > logStart_ ? all.substr(logStart_) : std::string();
  }
  bool logShows(const std::string& line, std::chrono::milliseconds limit = std::chrono::seconds(120)) const {
    return waitUntil([&] { return log().find(line) != std::string::npos; }, limit);
  }

  // The model is ready and the key watch runs.
  bool ready() const {
    return logShows("ASR model " + std::string(ModelCatalog::defaultModelID) + " ready") &&
           logShows("Hotkey monitor running");
  }

  // Holds the default key while the sentence is spoken into the microphone.
  void dictate() {
    startRecording();
    {
      Speaker speaker(spokenSentence());
      ASSERT_TRUE(waitUntil([&] { return speaker.done(); }, std::chrono::seconds(60)));
      ASSERT_FALSE(speaker.failed());
    }
    keys_.send(dictationKey(), false);
  }

  // Presses the default key and keeps it held: the first dictation records.
  void startRecording() {
    keys_.send(dictationKey(), true);
    ASSERT_TRUE(logShows("Dictation #1", std::chrono::seconds(20))) << log();
  }

  // Sends SIGTERM and waits for the exit; its status, or -1 when the program did not end
  // within `limit`. `seconds` gets how long the quit took.
  int quit(std::chrono::milliseconds limit, double* seconds = nullptr) {
    const auto start = std::chrono::steady_clock::now();
    ::kill(pid_, SIGTERM);
    const int status = waitExit(limit);
    if (seconds && status != -1) *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status;
  }

  // Waits for the program to end by itself; its wait status, or -1 when it still runs after `limit`.
  int waitExit(std::chrono::milliseconds limit) {
    int status = -1;
    if (!waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return -1;
    exited_ = true;
    return status;
  }

 private:
  std::filesystem::path logFile() const {
    return TovikPaths::logsDirectory(TovikPaths::stateBase(paths_)) / TovikLog::fileName;
  }
  static std::uint8_t dictationKey() { return xkey::of(app::hotkeyTrigger(app::HotkeyChoices::linuxDefault)); }

  TovikPaths::Environment paths_;
  std::size_t logStart_;  // what earlier programs on this HOME wrote
  pid_t pid_ = -1;
  bool exited_ = false;
  XTestKeys keys_;
};

}  // namespace tovik::e2e
