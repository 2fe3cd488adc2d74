// A dictation through the whole program: a test host that is the program with only its model
// catalogue set, on a HOME whose first run is done and whose recommended model is the road's
// scripted one. The user holds the default key over the text-fields window and speaks into
// the FIFO microphone.
#include "program/HostedProgram.h"

namespace tovik::e2e {
namespace {

using namespace std::chrono_literals;

TEST(ProgramDictationTest, AHeldKeyPutsTheCleanedSentenceIntoTheFieldAndTheHistory) {
  ASSERT_GT(spokenSentence().size(), 16000u) << "espeak-ng gave no speech";
  ASSERT_TRUE(shell("pactl set-default-source " + environmentValue("TOVIK_DESKTOP_FIFO_MIC")));
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  HostedProgram program;
  ASSERT_TRUE(program.ready()) << program.log();
  ASSERT_TRUE(waitUntil([&] { return window.fields().active; }, 20s));

  program.dictate();
  EXPECT_TRUE(waitUntil([&] { return window.fields().line == kCleaned; }, 120s))
      << window.fields().line << "\n" << program.log();
  EXPECT_TRUE(waitUntil(
      [&] {
        return readAll(TovikPaths::applicationSupport(program.paths()) / "history.json").find("Docker") !=
               std::string::npos;
      },
      20s));

  const int status = program.quit(30s);
  ASSERT_NE(status, -1) << "the program did not quit";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(program.logShows("Quit", 1s));
}

}  // namespace
}  // namespace tovik::e2e
