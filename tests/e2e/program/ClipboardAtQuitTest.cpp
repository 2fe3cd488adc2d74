// The clipboard when the program quits. After a dictation the program owns the clipboard it
// put back, though the application the user copied from still runs; X drops a selection with
// its owner. A clipboard manager of the desktop keeps it: Xfce's settings daemon takes the
// contents through the freedesktop CLIPBOARD_MANAGER protocol (SAVE_TARGETS). Without one, the
// restored clipboard lasts while the program runs.
#include <map>
#include <memory>

#include "program/HostedProgram.h"
#include "support/ClipboardElsewhere.h"

// After Qt's headers: Xlib's macros (Status, Bool) break them.
#include <X11/Xlib.h>

namespace tovik::e2e {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> kFormats{"text/plain", "text/html"};

// The desktop's clipboard manager: Xfce's settings daemon, running once it holds the
// CLIPBOARD_MANAGER selection.
class ClipboardManager {
 public:
  ClipboardManager() : daemon_({"/usr/bin/xfsettingsd", "--no-daemon", "--disable-wm-check"}) {}
  bool running() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Atom selection = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    const bool held = waitUntil([&] { return XGetSelectionOwner(display, selection) != None; }, 30s);
    XCloseDisplay(display);
    return held;
  }

 private:
  ChildProcess daemon_;
};

class ClipboardAtQuitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(spokenSentence().size(), 16000u) << "espeak-ng gave no speech";
    ASSERT_TRUE(shell("pactl set-default-source " + environmentValue("TOVIK_DESKTOP_FIFO_MIC")));
  }

  static std::map<std::string, std::string> digests() { return clipboardDigestsElsewhere(kFormats, [] {}); }

  // The user copies text and HTML (their digests go to users_), dictates into the window, and
  // the program puts the clipboard back: it is the clipboard's owner now.
  void dictateOverTheUsersClipboard(HostedProgram& program) {
    owner_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "буфер пользователя", "text/html", "<p>буфер <b>пользователя</b></p>"});
    ASSERT_TRUE(owner_->waitFor("READY\n"));
    users_ = digests();
    ASSERT_EQ(users_.size(), 2u);
    window_ = std::make_unique<TextFieldsApp>("line");
    ASSERT_TRUE(window_->waitReady());
    ASSERT_TRUE(program.ready()) << program.log();
    ASSERT_TRUE(waitUntil([&] { return window_->fields().active; }, 20s));
    program.dictate();
    ASSERT_TRUE(waitUntil([&] { return window_->fields().line == kCleaned; }, 120s)) << program.log();
    ASSERT_TRUE(program.logShows("end: inserted", 20s)) << program.log();
    // The pasted text gives way to the user's contents, put back by the program.
    ASSERT_TRUE(waitUntil([&] { return digests() == users_; }, 20s)) << program.log();
  }

  // The user quits the program (SIGTERM takes the same path).
  static void quit(HostedProgram& program) {
    const int status = program.quit(30s);
    ASSERT_NE(status, -1) << "the program did not quit";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  std::unique_ptr<ChildProcess> owner_;  // the application the user copied from: it keeps running
  std::unique_ptr<TextFieldsApp> window_;
  std::map<std::string, std::string> users_;
};

TEST_F(ClipboardAtQuitTest, AClipboardManagerKeepsTheRestoredClipboardByteForByte) {
  ClipboardManager manager;
  ASSERT_TRUE(manager.running()) << "xfsettingsd holds no CLIPBOARD_MANAGER";
  HostedProgram program;
  dictateOverTheUsersClipboard(program);
  if (HasFatalFailure()) return;

  quit(program);
  EXPECT_EQ(digests(), users_) << "the manager serves the user's text and HTML, byte for byte";
}

TEST_F(ClipboardAtQuitTest, WithoutAClipboardManagerTheRestoredClipboardLastsWhileTheProgramRuns) {
  HostedProgram program;
  dictateOverTheUsersClipboard(program);
  if (HasFatalFailure()) return;

  quit(program);
  EXPECT_TRUE(digests().empty()) << "X drops the selection with its owner";
}

}  // namespace
}  // namespace tovik::e2e
