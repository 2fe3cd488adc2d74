// A dictation through the whole program: a test host that is the program with only its model
// catalogue set, on a HOME whose first run is done and whose recommended model is the road's
// scripted one. The user holds the default key over the text-fields window and speaks into
// the FIFO microphone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "app/backend/PreparedModels.h"
#include "road/BackendRoad.h"
#include "road/RoadFixture.h"

namespace tovik::e2e {
namespace {

using namespace std::chrono_literals;

std::string programLog() { return readAll(TovikPaths::logsDirectory(TovikPaths::stateBase()) / TovikLog::fileName); }

bool logShows(const std::string& line, std::chrono::milliseconds limit = 120s) {
  return waitUntil([&] { return programLog().find(line) != std::string::npos; }, limit);
}

TEST(ProgramDictationTest, AHeldKeyPutsTheCleanedSentenceIntoTheFieldAndTheHistory) {
  ASSERT_GT(spokenSentence().size(), 16000u) << "espeak-ng gave no speech";
  ASSERT_TRUE(shell("pactl set-default-source " + environmentValue("TOVIK_DESKTOP_FIFO_MIC")));
  const TovikPaths::Environment paths = TovikPaths::Environment::fromProcess();
  BackendRoad::installAsRecommended(paths, scriptedModel());
  const std::filesystem::path config = TovikPaths::configBase(paths) / "Tovik";
  std::filesystem::create_directories(config);
  std::ofstream(config / "defaults.json")
      << nlohmann::json{{"TovikHasCompletedOnboarding", true},
                        {app::PreparedModels::defaultsKey, {ModelCatalog::defaultModelID}}}
             .dump();

  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  const pid_t host = ::fork();
  if (host == 0) {
    ::setenv("TOVIK_HOST_MODEL_FOLDER", scriptedModel().c_str(), 1);
    ::execl(TOVIK_PROGRAM_HOST, TOVIK_PROGRAM_HOST, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_TRUE(logShows("ASR model " + std::string(ModelCatalog::defaultModelID) + " ready")) << programLog();
  ASSERT_TRUE(logShows("Hotkey monitor running")) << programLog();
  ASSERT_TRUE(waitUntil([&] { return window.fields().active; }, 20s));

  XTestKeys keys;
  const std::uint8_t key = xkey::of(app::hotkeyTrigger(app::HotkeyChoices::linuxDefault));
  keys.send(key, true);
  ASSERT_TRUE(logShows("Dictation #1", 20s)) << programLog();
  {
    Speaker speaker(spokenSentence());
    ASSERT_TRUE(waitUntil([&] { return speaker.done(); }, 60s));
    ASSERT_FALSE(speaker.failed());
  }
  keys.send(key, false);
  EXPECT_TRUE(waitUntil([&] { return window.fields().line == kCleaned; }, 120s))
      << window.fields().line << "\n" << programLog();
  EXPECT_TRUE(waitUntil(
      [&] { return readAll(TovikPaths::applicationSupport(paths) / "history.json").find("Docker") != std::string::npos; },
      20s));

  ::kill(host, SIGTERM);
  int status = -1;
  ASSERT_TRUE(waitUntil([&] { return ::waitpid(host, &status, WNOHANG) == host; }, 30s));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(logShows("Quit", 1s));
}

}  // namespace
}  // namespace tovik::e2e
