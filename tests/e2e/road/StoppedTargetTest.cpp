// A target that stops answering while the dictation is typed into it (SIGSTOP, as a machine
// under heavy load or a hung program leaves it): the typing stops part-way, the notice says so,
// the target gets an exact start of the text, the clipboard the part never typed (Ctrl+V
// completes the text, no repeat), and pasting the last dictation again gives all of it.
#include <signal.h>

#include "road/BackendRoadFixture.h"

// Last: Xlib's macros break headers after it.
#include "support/SilentClipboardOwner.h"

namespace tovik::e2e {
namespace {

// More distinct letters than the spare keys a window keeps unread carry at once (two a key): with
// the US layout, a spare key must be remapped part-way, which waits for the target to show it
// read the keys before.
const std::string kSaid = "съешь же ещё этих мягких французских булок да выпей чаю";

class StoppedTargetTest : public BackendRoadTest {
 protected:
  const std::vector<std::int16_t>& voice() const override {
    static const std::vector<std::int16_t> samples = synthesisedSpeech(kSaid);
    return samples;
  }
  const std::filesystem::path& recogniser() const override {
    static const speech::testing::ScriptedModelFolder model(
        speech::testing::scripted(speech::testing::bundleTokenizer().encode(
            " Съешь же ещё этих мягких французских булок, да выпей чаю.")),
        "stopped-target");
    return model.path();
  }
};

TEST_F(StoppedTargetTest, TheTypingStopsTheNoticeSaysSoAndTheClipboardCompletesTheText) {
  SilentClipboardOwner owner;
  ASSERT_TRUE(owner.owns());
  TextFieldsApp window("text");
  ASSERT_TRUE(window.waitReady());
  startBackend();
  ASSERT_TRUE(backend->pasteLastShortcut() && backend->pasteLastShortcut()->isRegistered());

  holdToTalk();
  ASSERT_TRUE(waitFor([&] { return state() == DictationState::Kind::inserting; }, std::chrono::seconds(60))) << logText();
  ::kill(window.pid(), SIGSTOP);  // before the first key: its event loop no longer runs
  const bool told = waitFor([&] { return !notices().empty(); }, std::chrono::seconds(60));
  ::kill(window.pid(), SIGCONT);
  ASSERT_TRUE(told) << logText();
  EXPECT_EQ(notices().back(), "Окно не отвечает — остаток: Ctrl+V");
  EXPECT_EQ(logLinesWith("end: clipboard(insertFailed.KeyEventPostingError.targetNotResponding)"), 1u) << logText();
  ASSERT_TRUE(backend->lastResult());
  const std::string whole = backend->lastResult()->text;
  ASSERT_EQ(whole, "Съешь же ещё этих мягких французских булок, да выпей чаю.");

  // The target, back, reads every key it was sent as the letter it was typed for; the clipboard
  // holds the rest of the text.
  const std::string rest = clipboardText();
  ASSERT_FALSE(rest.empty());
  ASSERT_LT(rest.size(), whole.size());
  ASSERT_EQ(whole.compare(whole.size() - rest.size(), rest.size(), rest), 0) << rest;
  const std::string typed = whole.substr(0, whole.size() - rest.size());
  EXPECT_TRUE(waitFor([&] { return window.fields().text == typed; })) << window.fields().text;

  // Ctrl+V completes the text, without a second copy of its start.
  ASSERT_TRUE(waitFor([&] { return idle(); }, std::chrono::seconds(30)));
  key(xkey::controlL, true);
  tap(xkey::v);
  key(xkey::controlL, false);
  EXPECT_TRUE(waitFor([&] { return window.fields().text == whole; })) << window.fields().text;

  // Pasting the last dictation again gives the whole text.
  key(xkey::controlL, true);
  key(xkey::altL, true);
  tap(xkey::v);
  key(xkey::altL, false);
  key(xkey::controlL, false);
  EXPECT_TRUE(waitFor([&] { return window.fields().text == whole + whole; })) << window.fields().text;
}

}  // namespace
}  // namespace tovik::e2e
