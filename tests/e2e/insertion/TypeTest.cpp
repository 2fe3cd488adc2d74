// Typing through XTest into the Qt test window, with the engine on the real clock (the poster
// waits for the receiving client, which runs in real time).
#include "insertion/InsertionFixture.h"

#include <signal.h>

#include "core/async/Clock.h"
#include "core/error/Error.h"
#include "platform/x11/X11KeyEventPoster.h"
#include "platform/x11/X11SpareKeyOwner.h"

namespace tovik::e2e {
namespace {

// More distinct characters than the layout has (us) and than there are spare keys.
const std::string kPangram =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний даст "
    "мощный толчок подъёму сельского хозяйства.";

// A process held stopped (SIGSTOP) until release() or the end of the scope: a target whose
// event loop does not run, as a loaded machine may leave it for a while.
class Stopped {
 public:
  explicit Stopped(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~Stopped() { release(); }
  void release() {
    if (pid_ > 0) ::kill(pid_, SIGCONT);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// A top-level window of the test's own that takes the focus and reads nothing: it answers no
// round trip, as xterm does not, and reads no key.
class SilentWindow {
 public:
  SilentWindow() : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask | FocusChangeMask);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~SilentWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  SilentWindow(const SilentWindow&) = delete;
  SilentWindow& operator=(const SilentWindow&) = delete;

  // Asks for the focus until it has it (the window manager may map it a moment later).
  bool focused() { return focusAsked(display_, window_); }

 private:
  Display* display_;
  Window window_ = None;
};

class TypeTest : public InsertionTest {
 protected:
  TextInserter::Options typing() {
    TextInserter::Options options;
    options.mode = TextInserter::Mode::type;
    return options;
  }

  // Runs Qt and the executor for `seconds` of real time (the target's time, not the engine's).
  void pumpFor(double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    waitFor([&] { return std::chrono::steady_clock::now() >= end; }, std::chrono::seconds(60));
  }

  static Task<void> typeThrough(KeyEventPosting* poster, std::string text, std::exception_ptr* failure,
                                std::string* rest) {
    try {
      co_await poster->typeText(std::move(text), 0.004);
    } catch (const KeyEventPostingError& e) {
      *rest = e.unsent();
      *failure = std::current_exception();
    } catch (...) {
      *failure = std::current_exception();
    }
  }
};

TEST_F(TypeTest, TypedTextArrivesExactlyAndTheKeymapIsAsBefore) {
  TextFieldsApp window("text");
  ASSERT_TRUE(window.waitReady());
  const auto before = keymap();
  const auto countBefore = board.changeCount();
  auto inserter = makeInserter(typing(), Clock::system());
  // Layout letters, Shift-level letters, characters the layout lacks (on spare keys; no
  // more distinct ones than there are spares, so that no timing decides the result), an
  // emoji beyond the BMP and line breaks.
  const std::string text = "Hello, World! привет ✓😀\nтри\r\nend";
  const std::string expected = "Hello, World! привет ✓😀\nтри\nend";
  auto handle = insert(*inserter, text);
  ASSERT_TRUE(waitFor([&] { return handle.isDone(); }, std::chrono::seconds(60)));
  ASSERT_FALSE(error);
  EXPECT_TRUE(waitFor([&] { return window.fields().text == expected; })) << window.fields().text;
  EXPECT_EQ(keymap(), before) << "the spare keys are mapped back";
  EXPECT_EQ(board.changeCount(), countBefore) << "typing leaves the clipboard alone";
}

TEST_F(TypeTest, ACancelledTypingStopsAndMapsTheSpareKeysBack) {
  TextFieldsApp window("line");
  ASSERT_TRUE(window.waitReady());
  const auto before = keymap();
  // Long enough to be cancelled while it types: 100 pieces with a pause of 0.1 s after each.
  auto options = typing();
  options.typingChunkDelay = 0.1;
  auto inserter = makeInserter(options, Clock::system());
  std::string text;
  for (int i = 0; i < 400; ++i) text += "日本語✓€";
  auto handle = insert(*inserter, text);
  ASSERT_TRUE(waitFor([&] { return window.fields().line.size() >= 12; }, std::chrono::seconds(60)));
  handle.cancel();
  ASSERT_TRUE(waitFor([&] { return handle.isDone(); }));
  EXPECT_EQ(keymap(), before);
  std::string outcome = "returned";
  try {
    if (error) std::rethrow_exception(error);
  } catch (const CancellationError&) {
    outcome = "cancelled";
  } catch (const std::exception& e) {
    outcome = e.what();
  }
  EXPECT_EQ(outcome, "cancelled");
  // What arrived is a beginning of the text, and nothing arrives after the cancellation.
  std::string typed;
  ASSERT_TRUE(waitFor([&] {
    const auto now = window.fields().line;
    const bool settled = now == typed;
    typed = now;
    return settled;
  }));
  EXPECT_LT(typed.size(), text.size());
  EXPECT_EQ(text.compare(0, typed.size(), typed), 0) << typed;
}

// The target stops reading its events for 1.5 s just as the typing starts: the keys for later
// letters are not changed under the presses it has not read, so it reads each as typed.
TEST_F(TypeTest, ATargetThatStopsForAWhileGetsTheExactText) {
  TextFieldsApp window("text");
  ASSERT_TRUE(window.waitReady());
  const auto before = keymap();
  auto inserter = makeInserter(typing(), Clock::system());
  auto handle = insert(*inserter, kPangram);
  {
    Stopped stopped(window.pid());
    pumpFor(1.5);
  }
  ASSERT_TRUE(waitFor([&] { return handle.isDone(); }, std::chrono::seconds(60)));
  EXPECT_EQ(insertErrorCase(), "");
  std::string last;
  EXPECT_TRUE(waitFor([&] { return (last = window.fields().text) == kPangram; })) << last;
  EXPECT_EQ(keymap(), before);
}

// A target that stops reading its events while it is typed into: once the next letters would
// need a spare key it has not shown it read, the typing stops with targetNotResponding and the
// text never typed. The spare keys keep their letters until the target is back and answers, so
// it then reads every key typed as the letter it was typed for: what it got and the text never
// typed make the whole text, and the keymap comes back.
TEST_F(TypeTest, ATargetThatStopsAnsweringGetsAnExactStartAndTheRestIsToldAndTheKeymapComesBack) {
  TextFieldsApp window("text");
  ASSERT_TRUE(window.waitReady());
  const auto before = keymap();
  auto spares = x11::X11SpareKeyOwner::open(executor, Clock::system());
  ASSERT_TRUE(spares);
  auto poster = x11::X11KeyEventPoster::create(spares, Clock::system(), nullptr, 1.0);
  Stopped stopped(window.pid());
  std::string unsent = "(none)";
  auto handle = scope.spawn(typeThrough(poster.get(), kPangram, &error, &unsent));
  ASSERT_TRUE(waitFor([&] { return handle.isDone(); }, std::chrono::seconds(30)));
  ASSERT_EQ(insertErrorCase(), "targetNotResponding");
  ASSERT_FALSE(unsent.empty());
  ASSERT_LT(unsent.size(), kPangram.size());
  ASSERT_EQ(kPangram.compare(kPangram.size() - unsent.size(), unsent.size(), unsent), 0) << unsent;
  poster.reset();
  pumpFor(0.5);
  EXPECT_NE(keymap(), before) << "the spare keys wait for the target to read them";

  stopped.release();
  EXPECT_TRUE(waitFor([&] { return keymap() == before; }, std::chrono::seconds(30)))
      << "the spare keys are mapped back once the target answered";
  const std::string typed = kPangram.substr(0, kPangram.size() - unsent.size());
  std::string last;
  EXPECT_TRUE(waitFor([&] { return (last = window.fields().text) == typed; })) << last;
}

// A window that cannot show it read its keys (no _NET_WM_PING, as xterm) keeps the spare keys
// typed to it however long it takes: they go back when it is gone, or when the program quits.
TEST_F(TypeTest, ASilentWindowKeepsItsSpareKeysUntilItIsGoneOrTheProgramQuits) {
  for (const bool quit : {false, true}) {
    SCOPED_TRACE(quit ? "the program quits" : "the window goes");
    const auto before = keymap();
    auto window = std::make_unique<SilentWindow>();
    ASSERT_TRUE(waitFor([&] { return window->focused(); })) << "the window has the focus";
    auto spares = x11::X11SpareKeyOwner::open(executor, clock);
    ASSERT_TRUE(spares);
    auto poster = x11::X11KeyEventPoster::create(spares, clock);
    std::string unsent = "(none)";
    error = nullptr;
    auto handle = scope.spawn(typeThrough(poster.get(), "привет, мир", &error, &unsent));
    ASSERT_TRUE(waitFor([&] {
      clock.advance(0.005);
      return handle.isDone();
    }));
    ASSERT_FALSE(error) << insertErrorCase();
    poster.reset();
    {
      // The next typing reads the keymap again: the spares it finds carrying letters are still
      // its own, never keys of the layout.
      const x11::X11SpareKeyOwner::Typing next(*spares);
      EXPECT_TRUE(spares->spares().slotOf(U'п')) << "п is on the spare it was typed on";
    }
    clock.advance(3600);
    pumpFor(0.2);
    EXPECT_NE(keymap(), before) << "an hour later the window may still read them";
    if (quit) {
      spares.reset();
      EXPECT_EQ(keymap(), before);
    } else {
      window.reset();
      EXPECT_TRUE(waitFor([&] { return keymap() == before; }));
    }
  }
}

}  // namespace
}  // namespace tovik::e2e
