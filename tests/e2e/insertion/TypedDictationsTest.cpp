// Dictations typed into applications nobody here wrote, with Cyrillic on spare keys (the US
// layout only), as the program types when the user's selection cannot be saved whole: two
// dictations in a row, long after the first, into xterm (which cannot show it read its keys)
// and into a GTK editor; ordinary sentences into xterm; more letters than there are spare
// keys; an editor stopped for more than a minute; the focus moved to another window, or the
// target closed, part-way; Caps Lock on. Engine time is virtual; the applications run in real
// time. An application gets the exact text, or an exact start of it with the typing stopped and
// the rest told: never other letters, and no letter in another window.
// Before the X headers, whose macros break it.
#include "core/dictation/Delivery.h"
#include "insertion/TypedDictations.h"

#include <signal.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>

namespace tovik::e2e {
namespace {

// Three sentences: long enough to be under way when the desktop changes.
const std::string kLong =
    "Привет, мир! Я открыл Docker и запустил гитею в контейнере. Сегодня мы проверили сервер, поставили новое "
    "ядро и перезапустили его. Завтра перенесём базу на новый диск и проверим резервные копии.";

// Caps Lock as the user left it; unlocked again at the end of the scope.
class CapsLock {
 public:
  explicit CapsLock(bool on) { set(on); }
  ~CapsLock() { set(false); }
  CapsLock(const CapsLock&) = delete;
  CapsLock& operator=(const CapsLock&) = delete;

  static bool on() {
    Display* display = XOpenDisplay(nullptr);
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    XCloseDisplay(display);
    return (state.locked_mods & LockMask) != 0;
  }

 private:
  static void set(bool on) {
    Display* display = XOpenDisplay(nullptr);
    XkbLockModifiers(display, XkbUseCoreKbd, LockMask, on ? LockMask : 0);
    XSync(display, False);
    XCloseDisplay(display);
  }
};

class TwoTypedDictationsTest : public TypedDictationsTest, public ::testing::WithParamInterface<std::string> {};

// The first dictation's spare keys once went back a fixed time after its last press, under the
// second dictation's typing (whose keymap read took them for the letters' own keys): letters
// lost or others in their place, and the insertion told as a success. The second starts just
// before that moment, which falls in the middle of its typing.
TEST_P(TwoTypedDictationsTest, TheSecondArrivesExactlyAtTheMomentTheFirstOnesKeysOnceWentBack) {
  auto xterm = startRealApp("xterm", pumping());
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  // Pauses of 0.02 s between pieces: the second typing spans about 0.1 s of engine time.
  auto inserter = makeInserter(typing(0.02), clock);
  auto first = insert(*inserter, kFirst);
  ASSERT_TRUE(finish(first));
  const double firstEnded = clock.continuous();
  std::string last;
  EXPECT_TRUE(xterm->waitForText(expectedOf(*inserter, kFirst), pumping(), std::chrono::seconds(20), &last))
      << "xterm received: " << last;

  std::unique_ptr<RealApp> other;
  RealApp* target = xterm.get();
  if (GetParam() != "xterm") {
    other = startRealApp(GetParam(), pumping());
    ASSERT_TRUE(other) << GetParam() << " did not start or take keys";
    target = other.get();
  }
  target->clear(pumping());
  clock.advance(firstEnded + kOldRestore - 0.04 - clock.continuous());
  const auto mappedBefore = keymap();
  error = nullptr;
  auto second = insert(*inserter, kSecond);
  // Engine time stands still until the typing maps its first spare keys: reading the target
  // takes real time.
  ASSERT_TRUE(waitFor([&] { return keymap() != mappedBefore; }));
  ASSERT_TRUE(finish(second));
  const std::string expected = expectedOf(*inserter, kSecond);
  EXPECT_TRUE(target->waitForText(expected, pumping(), std::chrono::seconds(20), &last))
      << GetParam() << " holds: " << last << (error ? " (stopped: " + insertErrorCase() + ")" : " (told inserted)");
}

INSTANTIATE_TEST_SUITE_P(Apps, TwoTypedDictationsTest, ::testing::Values("xterm", "mousepad"),
                         [](const auto& info) { return info.param; });

// xterm pastes the primary selection; a selection that cannot be saved whole (a 20 MiB image)
// is never replaced, and the sentence is typed. Ordinary sentences need more distinct letters
// than a window keeps before it shows it read them, and xterm cannot show it: it gets every
// spare key, two letters a key.
class XtermSentenceTest : public TypedDictationsTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(XtermSentenceTest, IsTypedWholeAndBothSelectionsStay) {
  const std::string& sentence = GetParam() == 19 ? kSentence : GetParam() == 20 ? kMeeting : kSwallow;
  ASSERT_EQ(distinctOffLayout(sentence).size(), GetParam());
  ChildProcess image({TOVIK_CLIPBOARD_TOOL, "primary-own-image", "2600", "2600"});
  ASSERT_TRUE(image.waitFor("READY\n", pumping()));
  ChildProcess text({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "скопировано до диктовки"});
  ASSERT_TRUE(text.waitFor("READY\n", pumping()));
  auto xterm = startRealApp("xterm", pumping());
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  const Window primaryOwner = selectionOwner("PRIMARY");
  const Window clipboardOwner = selectionOwner("CLIPBOARD");
  ASSERT_NE(primaryOwner, None);

  auto inserter = makeInserter({}, clock);
  auto handle = insert(*inserter, sentence);
  ASSERT_TRUE(finish(handle, std::chrono::seconds(180)));
  EXPECT_FALSE(error) << insertErrorCase() << ", the rest: " << inserter->unsentRest().value_or("");
  EXPECT_EQ(inserter->insertionNote().rfind("typed (the clipboard could not be saved", 0), 0u)
      << inserter->insertionNote();
  std::string last;
  EXPECT_TRUE(xterm->waitForText(sentence, pumping(), std::chrono::seconds(20), &last)) << "xterm received: " << last;
  EXPECT_EQ(selectionOwner("PRIMARY"), primaryOwner) << "the image is still the primary selection";
  EXPECT_EQ(selectionOwner("CLIPBOARD"), clipboardOwner);
  EXPECT_EQ(readClipboardElsewhere({"text/plain"})["data"].toObject()["text/plain"].toString().toStdString(),
            "скопировано до диктовки");
}

INSTANTIATE_TEST_SUITE_P(DistinctLetters, XtermSentenceTest, ::testing::Values(19, 20, 34),
                         [](const auto& info) { return std::to_string(info.param); });

// Every letter of the alphabet in both cases: xterm gets the start that the free spare keys
// carry, two letters a key, and the typing stops there with the rest told (not as a target that
// stopped responding: xterm answers).
TEST_F(TypedDictationsTest, XtermGetsAsManyLettersAsThereAreFreeKeysAndTheRestIsTold) {
  const std::size_t free = freeKeycodes();
  auto xterm = startRealApp("xterm", pumping());
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  auto inserter = makeInserter(typing(), clock);
  auto handle = insert(*inserter, kAlphabet);
  ASSERT_TRUE(finish(handle));
  ASSERT_EQ(insertErrorCase(), "typingCannotContinue");
  const std::string expected = expectedOf(*inserter, kAlphabet);
  EXPECT_EQ(distinctOffLayout(expected).size(), 2 * free) << "typed: " << expected;
  std::string last;
  EXPECT_TRUE(xterm->waitForText(expected, pumping(), std::chrono::seconds(20), &last)) << "xterm received: " << last;
}

// The editor stops at the typing's first change of the keymap and resumes more than a minute
// of engine time later, long after the typing stopped for want of its answer: the spare keys
// still carry the letters it was sent, and they go back only once it has read them.
TEST_F(TypedDictationsTest, AnEditorStoppedForMoreThanAMinuteGetsAnExactStart) {
  auto editor = startRealApp("mousepad", pumping());
  ASSERT_TRUE(editor) << "mousepad did not start or take keys";
  const auto before = keymap();
  auto inserter = makeInserter(typing(), clock);
  auto handle = insert(*inserter, kPangram);
  ASSERT_TRUE(waitFor([&] { return keymap() != before; })) << "the typing maps its first spare keys";
  ::kill(editor->windowPid(), SIGSTOP);
  const double stoppedAt = clock.continuous();
  const bool finished = finish(handle);
  const bool aMinute = waitFor([&] {
    clock.advance(0.05);
    return clock.continuous() > stoppedAt + 70;
  }, std::chrono::seconds(120));
  ::kill(editor->windowPid(), SIGCONT);
  ASSERT_TRUE(finished && aMinute);
  ASSERT_EQ(insertErrorCase(), "targetNotResponding");
  const std::string expected = expectedOf(*inserter, kPangram);
  ASSERT_FALSE(expected.empty());
  std::string last;
  EXPECT_TRUE(editor->waitForText(expected, pumping(), std::chrono::seconds(30), &last)) << "mousepad holds: " << last;
  EXPECT_TRUE(waitFor([&] { return keymap() == before; }, std::chrono::seconds(30)))
      << "the spare keys go back once the editor has read them";
}

// The typing goes through the controller's last step, as the program's does: the rest of a
// typing that lost its window goes where a lost focus puts text (the clipboard, as the program
// copies it).
class TypingKeepsToItsWindowTest : public TypedDictationsTest {
 protected:
  Task<void> deliver(TextInserter* inserter, std::string text) {
    Delivery delivery(*inserter, clock, stillFocused_, copy_);
    delivered = co_await delivery.deliver(1, TaskHandle(), std::move(text), {});
  }

  Delivery::Result delivered;

 private:
  std::function<bool()> stillFocused_ = [] { return true; };
  Delivery::CopyToClipboard copy_ = [this](const std::string& text, InsertionFallback) {
    board.clearContents();
    board.writeItems({Pasteboard::Item{{{PasteboardSnapshot::plainTextType, text}}}});
  };
};

// The user switches to another editor while a dictation is typed into the first: the rest of the
// text once went on into the other one, told as inserted. Now the first keeps an exact start,
// the other gets nothing, and the rest is on the clipboard.
TEST_F(TypingKeepsToItsWindowTest, TheFocusMovedToAnotherEditorGetsNothingAndTheRestIsOnTheClipboard) {
  auto other = startRealApp("gnome-text-editor", pumping());
  ASSERT_TRUE(other) << "gnome-text-editor did not start or take keys";
  auto target = startRealApp("mousepad", pumping());
  ASSERT_TRUE(target) << "mousepad did not start or take keys";
  const auto before = keymap();
  auto inserter = makeInserter(typing(), clock);
  auto handle = scope.spawn(deliver(inserter.get(), kLong));
  ASSERT_TRUE(waitFor([&] { return keymap() != before; })) << "the typing maps its first spare keys";
  ASSERT_TRUE(advance(0.015)) << "its first keys typed";
  ASSERT_FALSE(handle.isDone());
  ASSERT_TRUE(x11::X11FrontmostApp::activate(other->windowPid()));
  ASSERT_TRUE(inFront(other->windowPid()));
  ASSERT_TRUE(finish(handle));

  EXPECT_EQ(delivered.kind, Delivery::Result::Kind::targetChanged) << "not told inserted";
  const std::string rest = inserter->unsentRest().value_or("");
  ASSERT_FALSE(rest.empty());
  ASSERT_LT(rest.size(), kLong.size()) << "the start was typed";
  ASSERT_EQ(kLong.compare(kLong.size() - rest.size(), rest.size(), rest), 0) << rest;
  EXPECT_EQ(readClipboardElsewhere({"text/plain"})["data"].toObject()["text/plain"].toString().toStdString(), rest);
  std::string last;
  EXPECT_FALSE(other->waitForText(kLong.substr(0, 1), pumping(), std::chrono::seconds(3), &last)) << last;
  EXPECT_EQ(last, "") << "gnome-text-editor holds: " << last;
  ASSERT_TRUE(x11::X11FrontmostApp::activate(target->windowPid()));
  ASSERT_TRUE(inFront(target->windowPid()));
  const std::string start = kLong.substr(0, kLong.size() - rest.size());
  EXPECT_TRUE(target->waitForText(start, pumping(), std::chrono::seconds(20), &last)) << "mousepad holds: " << last;
}

// xterm is killed while a dictation is typed into it: the rest of the text once went into the
// window behind it. Now nothing reaches that window, and the typing stops with the rest told.
TEST_F(TypingKeepsToItsWindowTest, XtermClosedPartWayTheWindowBehindGetsNothing) {
  TextFieldsApp behind("text", "Behind xterm");
  ASSERT_TRUE(behind.waitReady());
  auto xterm = startRealApp("xterm", pumping());
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  const auto before = keymap();
  auto inserter = makeInserter(typing(), clock);
  const std::string text = kSentence + " " + kSentence + " " + kSentence;
  auto handle = scope.spawn(deliver(inserter.get(), text));
  ASSERT_TRUE(waitFor([&] { return keymap() != before; })) << "the typing maps its first spare keys";
  ASSERT_TRUE(advance(0.015)) << "its first keys typed";
  ASSERT_TRUE(waitFor([&] { return !xterm->text().value_or("").empty(); })) << "xterm reads them";
  ASSERT_FALSE(handle.isDone());
  ::kill(xterm->pid(), SIGKILL);
  ASSERT_TRUE(inFront(behind.pid())) << "the window behind has the focus";
  ASSERT_TRUE(finish(handle));

  EXPECT_EQ(delivered.kind, Delivery::Result::Kind::targetChanged) << "not told inserted";
  EXPECT_FALSE(waitFor([&] { return !behind.fields().text.empty(); }, std::chrono::seconds(3)))
      << "the window behind holds: " << behind.fields().text;
  const std::string read = xterm->text().value_or("");
  EXPECT_EQ(text.compare(0, read.size(), read), 0) << "xterm read: " << read;
}

// A plain X window that reads keys and destroys itself after `after` key presses, its client
// still connected, as a program closing one of its windows. It answers no round trip (as xterm).
class ClosingWindow {
 public:
  explicit ClosingWindow(int after) : display_(XOpenDisplay(nullptr)), after_(after) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 300, 200, 0, 0, 0);
    XSelectInput(display_, window_, KeyPressMask);
    // A class, as every application's window has: the program takes a window without one for none.
    char name[] = "closing-window";
    XClassHint hint{name, name};
    XSetClassHint(display_, window_, &hint);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }
  ~ClosingWindow() {
    if (window_ != None) XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  ClosingWindow(const ClosingWindow&) = delete;
  ClosingWindow& operator=(const ClosingWindow&) = delete;

  // Asks for the focus until it has it (the window manager may map it a moment later).
  bool focused() { return focusAsked(display_, window_); }
  // Reads the keys that arrived; at the `after`th, the window goes.
  void read() {
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == KeyPress && ++presses_ == after_) {
        XDestroyWindow(display_, window_);
        XSync(display_, False);
        window_ = None;
      }
    }
  }
  bool gone() const { return window_ == None; }

 private:
  Display* display_;
  Window window_ = None;
  int after_;
  int presses_ = 0;
};

// A window its own program destroys part-way through the typing: the rest of the text once
// went to whatever took the focus next. Now nothing reaches another window.
TEST_F(TypingKeepsToItsWindowTest, AWindowDestroyedByItsProgramPartWayTheWindowBehindGetsNothing) {
  TextFieldsApp behind("text", "Behind the closing window");
  ASSERT_TRUE(behind.waitReady());
  ClosingWindow window(40);
  ASSERT_TRUE(waitFor([&] { return window.focused(); })) << "the window has the focus";
  auto inserter = makeInserter(typing(), clock);
  auto handle = scope.spawn(deliver(inserter.get(), kSentence + " " + kSentence + " " + kSentence));
  ASSERT_TRUE(waitFor([&] {
    clock.advance(0.002);
    window.read();
    return handle.isDone();
  }, std::chrono::seconds(60)));
  ASSERT_TRUE(window.gone()) << "ended as " << static_cast<int>(delivered.kind) << ": "
                            << (delivered.error ? describe(delivered.error) : "");
  EXPECT_EQ(delivered.kind, Delivery::Result::Kind::targetChanged) << "not told inserted";
  EXPECT_FALSE(waitFor([&] { return !behind.fields().text.empty(); }, std::chrono::seconds(3)))
      << "the window behind holds: " << behind.fields().text;
}

class CapsLockTypingTest : public TypedDictationsTest, public ::testing::WithParamInterface<std::string> {};

// Caps Lock left on: Shift+letter once gave the lower case and a letter on a spare key the upper
// case. The text arrives exact, and Caps Lock is on again after, also after a typing that
// stopped part-way (xterm: more letters than spare keys).
TEST_P(CapsLockTypingTest, TheTextArrivesExactAndTheLockStays) {
  auto app = startRealApp(GetParam(), pumping());
  ASSERT_TRUE(app) << GetParam() << " did not start or take keys";
  const CapsLock lock(true);
  ASSERT_TRUE(CapsLock::on());
  auto inserter = makeInserter(typing(), clock);
  auto handle = insert(*inserter, kFirst);
  ASSERT_TRUE(finish(handle));
  EXPECT_FALSE(error) << insertErrorCase();
  EXPECT_TRUE(CapsLock::on()) << "locked again";
  std::string last;
  EXPECT_TRUE(app->waitForText(kFirst, pumping(), std::chrono::seconds(20), &last)) << GetParam() << " holds: " << last;

  app->clear(pumping());
  error = nullptr;
  auto more = insert(*inserter, kAlphabet);
  ASSERT_TRUE(finish(more));
  EXPECT_TRUE(CapsLock::on()) << "locked again after " << (error ? insertErrorCase() : "the whole alphabet");
  const std::string expected = expectedOf(*inserter, kAlphabet);
  EXPECT_TRUE(app->waitForText(expected, pumping(), std::chrono::seconds(20), &last)) << GetParam() << " holds: " << last;
}

INSTANTIATE_TEST_SUITE_P(Apps, CapsLockTypingTest, ::testing::Values("mousepad", "xterm"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tovik::e2e
