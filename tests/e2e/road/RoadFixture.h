#pragma once

// The whole dictation road on the desktop harness: this process is the program (its
// QGuiApplication owns the clipboard's side of the pasteboard, its ManualExecutor is the main
// executor, run while the tests wait), the text-fields window is the other application, XTest
// is the user's keyboard and the harness's FIFO microphone is the user's voice, fed at the
// pace of speech. The recogniser is a scripted model that speaks a fixed sentence with a
// glossary alias, installed into the road's private models folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/model/SettingValues.h"
#include "core/contracts/Contracts.h"
#include "core/support/TovikLog.h"
#include "core/support/TovikPaths.h"
#include "system/hotkey/HotkeyMonitor.h"
#include "system/insertion/FrontmostApp.h"
#include "road/ProgramProcess.h"
#include "road/Speech.h"
#include "support/ChildProcess.h"
#include "support/ClipboardElsewhere.h"
#include "support/TextFieldsApp.h"
#include "tests/speech/ScriptedModels.h"
#include "tests/support/TempFolder.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {

// What the scripted recogniser hears and says: the sentence spoken by espeak-ng, the model's
// tokens of it, and the text that must land once the glossary has had its say.
inline const std::string kSpoken = "я открыл докер и запустил гитею";
inline const std::string kScript = " Я открыл докер и запустил гитею.";
inline const std::string kRaw = "Я открыл докер и запустил гитею.";
inline const std::string kCleaned = "Я открыл Docker и запустил гитею.";

inline std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  if (!value) throw std::runtime_error(std::string(name) + " is not set: run under tests/e2e/with-desktop");
  return value;
}

// Runs a fixed command line of the tests; true when it succeeded.
inline bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

// The sentence as 16-bit samples at 16 kHz, synthesised once per program.
inline const std::vector<std::int16_t>& spokenSentence() {
  static const std::vector<std::int16_t> samples = synthesisedSpeech(kSpoken);
  return samples;
}

// Holds the recogniser's worker from construction until release(): a take finished meanwhile
// waits in recognition, so that the test can change the desktop before its delivery.
class RecogniserHold {
 public:
  explicit RecogniserHold(Executor& recogniserQueue) {
    recogniserQueue.post([held = released_.get_future().share()] { held.wait(); });
  }
  ~RecogniserHold() { release(); }
  void release() {
    if (!released) released_.set_value();
    released = true;
  }

 private:
  std::promise<void> released_;
  bool released = false;
};

// The scripted model, written once per program and installed into each road's own folder.
inline const std::filesystem::path& scriptedModel() {
  static const speech::testing::ScriptedModelFolder model(
      speech::testing::scripted(speech::testing::bundleTokenizer().encode(kScript)), "road");
  return model.path();
}

inline std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What every road test does on the desktop, whatever assembles the engine: the user's keys,
// voice and clipboard, and the program's log.
class RoadDriving : public ::testing::Test, protected ProgramProcess {
 protected:
  void SetUp() override {
    ASSERT_TRUE(keys.usable());
    ASSERT_GT(spokenSentence().size(), 16000u) << "espeak-ng gave no speech";
    // The harness's FIFO microphone is the system input.
    ASSERT_TRUE(shell("pactl set-default-source " + environmentValue("TOVIK_DESKTOP_FIFO_MIC")));
  }

  // The engine under test: its key monitor, the samples its recorder has, the controller's state.
  virtual HotkeyMonitor& keyMonitor() = 0;
  virtual std::int64_t capturedSamples() = 0;
  virtual DictationState::Kind state() = 0;

  bool idle() { return state() == DictationState::Kind::idle; }

  // The window manager has made `window` the frontmost application (its active window), which
  // may come a moment after the window itself has the focus.
  bool frontmostIs(const TextFieldsApp& window) {
    return waitFor([&] { return FrontmostApp::current() && FrontmostApp::current()->processID == window.pid(); });
  }

  // The dictation key of a new user: the default.
  static std::uint8_t dictationKey() { return xkey::of(app::hotkeyTrigger(app::HotkeyChoices::linuxDefault)); }

  // One key event of the user's keyboard. The key watch counts presses and modifier changes:
  // for those, waits until it has taken the event (releases of other keys reach it in order).
  void key(std::uint8_t xKeycode, bool press) {
    const bool modifier = xKeycode == dictationKey() || xKeycode == xkey::rightAlt || xKeycode == xkey::altL ||
                          xKeycode == xkey::controlL || xKeycode == xkey::shiftL;
    const auto before = keyMonitor().tapKeyEvents();
    keys.send(xKeycode, press);
    if (!press && !modifier) return;
    ASSERT_TRUE(waitFor([&] { return keyMonitor().tapKeyEvents() > before; }, std::chrono::seconds(10)))
        << "the key watch did not see key " << int(xKeycode);
  }

  void tap(std::uint8_t xKeycode) {
    key(xKeycode, true);
    key(xKeycode, false);
  }

  // What the user says: the road's sentence, unless a test speaks other words.
  virtual const std::vector<std::int16_t>& voice() const { return spokenSentence(); }

  // Speaks the sentence into the microphone and waits until the recorder holds all of it.
  void speak() {
    const auto before = capturedSamples();
    Speaker speaker(voice());
    ASSERT_TRUE(waitFor([&] { return speaker.done(); }));
    ASSERT_FALSE(speaker.failed());
    ASSERT_TRUE(waitFor([&] {
      return capturedSamples() >= before + static_cast<std::int64_t>(voice().size());
    })) << "captured " << capturedSamples() - before;
  }

  // Holds the dictation key while the sentence is spoken, then lets it go.
  void holdToTalk() {
    key(dictationKey(), true);
    ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::recording; }));
    speak();
    key(dictationKey(), false);
  }

  // SHA-256 and size of each of `types` on the clipboard as another program reads them now.
  std::map<std::string, std::string> clipboardDigests(const std::vector<std::string>& types) {
    return clipboardDigestsElsewhere(types, [this] { pump(); });
  }

  // The clipboard's text as another program reads it now.
  std::string clipboardText() {
    return readClipboardElsewhere({"text/plain"}, [this] { pump(); })["data"].toObject()["text/plain"].toString()
        .toStdString();
  }

  std::filesystem::path logFolder() const { return TovikPaths::logsDirectory(TovikPaths::stateBase(paths)); }
  std::string logText() const { return readAll(logFolder() / TovikLog::fileName) + readAll(logFolder() / "tovik.1.log"); }
  std::size_t logLinesWith(const std::string& part) const {
    std::istringstream lines(logText());
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
    return count;
  }

  XTestKeys keys;
};

}  // namespace tovik::e2e
