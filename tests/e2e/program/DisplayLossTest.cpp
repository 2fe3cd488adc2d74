// The X session ends under the program (a logout, the server crashing): the harness's X server
// is killed. That is a quit: the program ends by itself without a crash report, its log tells
// the quit, and the next start (offscreen, on the same HOME) judges the session ended, so it
// offers no report. While a dictation is recognised, while one records, and while the program
// idles.
#include <gmock/gmock.h>

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "program/HostedProgram.h"
#include "tests/speech/ScriptedModels.h"
#include "tools/whisper/TestModel.h"

namespace tovik::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A model whose recognition lasts seconds: large-v3-turbo's widths with one layer on each side,
// in 8 bits, speaking the road's sentence and then distinct ordinary tokens.
const fs::path& slowModel() {
  static const speech::testing::ScriptedModelFolder model(
      [] {
        tools::ScriptedModelOptions options;
        options.script = speech::testing::bundleTokenizer().encode(kScript);
        for (int token = 1000; options.script.size() < 200; ++token) {
          if (std::find(options.script.begin(), options.script.end(), token) == options.script.end()) {
            options.script.push_back(token);
          }
        }
        options.dims = tools::largeV3TurboDimensions();
        options.dims->nAudioLayer = 1;
        options.dims->nTextLayer = 1;
        options.nMels = options.dims->nMels;
        options.quantization = speech::WhisperQuantization{64, 8};
        return options;
      }(),
      "slow");
  return model.path();
}

// Kills the harness's X server: the Xvfb that carries this run's folder in its environment.
bool killXServer() {
  const std::string marker = "TOVIK_DESKTOP_ROOT=" + environmentValue("TOVIK_DESKTOP_ROOT");
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (readAll(entry.path() / "comm") != "Xvfb\n") continue;
    const std::string environment = readAll(entry.path() / "environ");
    if (environment.find(std::string(1, '\0') + marker + std::string(1, '\0')) == std::string::npos &&
        environment.rfind(marker + std::string(1, '\0'), 0) != 0) {
      continue;
    }
    return ::kill(std::stoi(pid), SIGKILL) == 0;
  }
  return false;
}

// The CPU time a process has used so far (user and system, every thread).
double cpuSeconds(pid_t pid) {
  std::istringstream stat(readAll("/proc/" + std::to_string(pid) + "/stat"));
  std::string field;
  std::uint64_t ticks = 0;
  // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
  std::getline(stat, field, ')');
  for (int index = 3; index <= 15 && stat >> field; ++index) {
    if (index >= 14) ticks += std::stoull(field);
  }
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The slow model's recognition of the take costs about 14 CPU seconds, nearly all of it in the
// decode; after 4 the log-mel and the encoder are behind it.
constexpr double kIntoTheDecode = 4;

std::vector<std::string> crashReports(const TovikPaths::Environment& paths) {
  std::vector<std::string> names;
  std::error_code missing;
  for (const auto& entry : fs::directory_iterator(TovikPaths::diagnosticReports(paths), missing)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

// The program, once its display went away: it ends by itself, as a quit, with no crash
// report; the next start sees an ended session.
void expectAQuitAndNoPromptNext(HostedProgram& program, const fs::path& model) {
  const int status = program.waitExit(30s);
  ASSERT_NE(status, -1) << "the program still runs without its display\n" << program.log();
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << program.log();
  EXPECT_TRUE(program.logShows("INFO Display connection lost: quitting\n", 1s)) << program.log();
  EXPECT_TRUE(program.logShows("INFO Quit\n", 1s)) << program.log();
  EXPECT_THAT(crashReports(program.paths()), ::testing::IsEmpty());

  HostedProgram next({.model = model,
                      .environment = {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", std::nullopt}}});
  ASSERT_TRUE(next.logShows("Launch: Tovik ", 60s)) << next.log();  // its own lines only
  EXPECT_EQ(count(next.log(), "Previous session ended unexpectedly"), 0u) << next.log();
  EXPECT_NE(next.quit(30s), -1) << "the next start did not quit";
}

TEST(DisplayLossTest, TheServerGoneDuringARecognitionIsAQuit) {
  ASSERT_GT(spokenSentence().size(), 16000u) << "espeak-ng gave no speech";
  ASSERT_TRUE(shell("pactl set-default-source " + environmentValue("TOVIK_DESKTOP_FIFO_MIC")));
  HostedProgram program({.model = slowModel()});
  ASSERT_TRUE(program.ready()) << program.log();

  program.dictate();
  // The take's recognition starts at its stop; the kill waits until it has worked into its decode
  // (measured in CPU time, which the machine's load does not stretch).
  ASSERT_TRUE(program.logShows("Dictation #1 stop", 20s)) << program.log();
  const double atStop = cpuSeconds(program.pid());
  ASSERT_TRUE(waitUntil([&] { return cpuSeconds(program.pid()) > atStop + kIntoTheDecode; }, 60s));
  ASSERT_TRUE(killXServer());
  ASSERT_EQ(count(program.log(), "Dictation #1 end"), 0u) << "the recognition ended before the server went\n"
                                                          << program.log();
  expectAQuitAndNoPromptNext(program, slowModel());
}

TEST(DisplayLossTest, TheServerGoneWhileRecordingIsAQuit) {
  HostedProgram program;
  ASSERT_TRUE(program.ready()) << program.log();
  program.startRecording();
  ASSERT_TRUE(killXServer());
  expectAQuitAndNoPromptNext(program, scriptedModel());
}

TEST(DisplayLossTest, TheServerGoneWhileIdleIsAQuit) {
  HostedProgram program;
  ASSERT_TRUE(program.ready()) << program.log();
  ASSERT_TRUE(killXServer());
  expectAQuitAndNoPromptNext(program, scriptedModel());
}

}  // namespace
}  // namespace tovik::e2e
