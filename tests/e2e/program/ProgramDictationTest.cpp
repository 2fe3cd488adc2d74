// A dictation through the whole program: a test host that is the program with only its model
// catalogue set, on a HOME whose first run is done and whose recommended model is the road's
// scripted one. The user holds the default key over the text-fields window and speaks into
// the FIFO microphone.
#include <nlohmann/json.hpp>

#include "program/HostedProgram.h"
#include "support/StoppedProcess.h"

// Last: Xlib's macros break headers after it.
#include "support/SilentClipboardOwner.h"

namespace tovik::e2e {
namespace {

using namespace std::chrono_literals;

// A dictation of more letters off the layout than the spare keys carry at once, as it lands.
const std::string kTyped = "Привет, мир! Я открыл Docker и запустил гитею.";

const std::filesystem::path& typedSentenceModel() {
  static const speech::testing::ScriptedModelFolder model(
      speech::testing::scripted(
          speech::testing::bundleTokenizer().encode(" Привет, мир! Я открыл докер и запустил гитею.")),
      "typed-sentence");
  return model.path();
}

// Some key of the keymap carries a Cyrillic letter: with the harness's US layout, only a spare
// key the program maps for a typing does.
bool aSpareCarriesALetter() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  int first = 0, last = 0;
  XDisplayKeycodes(display, &first, &last);
  int perKeycode = 0;
  KeySym* map = XGetKeyboardMapping(display, static_cast<::KeyCode>(first), last - first + 1, &perKeycode);
  bool found = false;
  for (int i = 0; map && i < (last - first + 1) * perKeycode; ++i) {
    found = found || (map[i] >= 0x1000400 && map[i] <= 0x10004ff);
  }
  if (map) XFree(map);
  XCloseDisplay(display);
  return found;
}

// The cleaned texts of the history the program keeps in its folders.
std::vector<std::string> historyTexts(const TovikPaths::Environment& paths) {
  const std::string text = readAll(TovikPaths::applicationSupport(paths) / "history.json");
  std::vector<std::string> texts;
  const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
  const std::function<void(const nlohmann::json&)> collect = [&](const nlohmann::json& node) {
    if (node.is_object() && node.contains("cleanedText") && node["cleanedText"].is_string()) {
      texts.push_back(node["cleanedText"].get<std::string>());
    }
    if (node.is_structured()) {
      for (const auto& child : node) collect(child);
    }
  };
  collect(document);
  return texts;
}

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

// SIGTERM (as the menu's Quit and a logout end the program) while a dictation is typed into a
// window that reads its keys late (a loaded machine): the typing is cut, and the dictation is in
// the history all the same, whole, so that pasting the last dictation after a restart gives it.
TEST(ProgramDictationTest, AQuitDuringATypingKeepsTheDictationForPasteLastAfterARestart) {
  ASSERT_GT(spokenSentence().size(), 16000u) << "espeak-ng gave no speech";
  ASSERT_TRUE(shell("pactl set-default-source " + environmentValue("TOVIK_DESKTOP_FIFO_MIC")));
  SilentClipboardOwner owner;  // the user's clipboard cannot be saved: the dictation is typed
  ASSERT_TRUE(owner.owns());
  TextFieldsApp window("text");
  ASSERT_TRUE(window.waitReady());
  StoppedProcess stopped;
  {
    HostedProgram program({.model = typedSentenceModel()});
    ASSERT_TRUE(program.ready()) << program.log();
    ASSERT_TRUE(waitUntil([&] { return window.fields().active; }, 20s));
    stopped.stop(window.pid());  // the typing will wait for the window to read its keys
    program.dictate();
    ASSERT_TRUE(waitUntil(aSpareCarriesALetter, 60s)) << "no typing began\n" << program.log();

    const int status = program.quit(30s);
    ASSERT_NE(status, -1) << "the program did not quit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(program.log().find("Dictation #1 end: inserted"), std::string::npos) << "the quit cut the typing";
    EXPECT_EQ(historyTexts(program.paths()), std::vector<std::string>{kTyped}) << program.log();
  }
  stopped.resume();

  HostedProgram again({.model = typedSentenceModel()});
  ASSERT_TRUE(again.ready()) << again.log();
  ASSERT_TRUE(waitUntil([&] { return window.fields().active; }, 20s));
  XTestKeys keys;
  keys.send(xkey::controlL, true);
  keys.send(xkey::altL, true);
  keys.send(xkey::v, true);
  keys.send(xkey::v, false);
  keys.send(xkey::altL, false);
  keys.send(xkey::controlL, false);
  ASSERT_TRUE(again.logShows("Paste last: reinserting", 20s)) << again.log();
  std::string text;
  EXPECT_TRUE(waitUntil(
      [&] {
        text = window.fields().text;
        return text.size() >= kTyped.size() && text.compare(text.size() - kTyped.size(), kTyped.size(), kTyped) == 0;
      },
      60s))
      << text << "\n" << again.log();
}

}  // namespace
}  // namespace tovik::e2e
