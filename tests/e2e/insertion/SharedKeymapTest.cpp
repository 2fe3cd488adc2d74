// Typed dictations on a keymap that other programs change too: a key another program sets on a
// spare is kept, a keymap loaded again during a typing costs no letter, spares that a killed
// program or a lost connection left mapped come back, and a window that cannot show it read
// its keys (xterm) does not keep every spare from the others for ever. Engine time is virtual;
// the applications run in real time.
#include "insertion/TypedDictations.h"

#include <X11/XF86keysym.h>
#include <X11/Xatom.h>
#include <X11/keysym.h>
#include <signal.h>

#include <chrono>

namespace tovik::e2e {
namespace {

// 312 characters, 33 distinct letters off the layout.
const std::string kLong =
    "Сегодня мы проверили сервер, поставили новое ядро и перезапустили его. Привет, мир! Я открыл "
    "Docker и запустил гитею в контейнере. Завтра проверим резервные копии, обновим сертификаты и "
    "напишем отчёт для всей команды. После обеда созвонимся с поддержкой, обсудим сроки и решим, "
    "кто возьмёт дежурство на выходных.";

class SharedKeymapTest : public TypedDictationsTest {
 protected:
  // As xmodmap sets a key: the core request, on a connection of another program.
  static void setKey(int keycode, KeySym sym) {
    Display* display = XOpenDisplay(nullptr);
    XChangeKeyboardMapping(display, keycode, 1, &sym, 1);
    XCloseDisplay(display);
  }
  static KeySym keyOf(int keycode) {
    Display* display = XOpenDisplay(nullptr);
    int width = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<::KeyCode>(keycode), 1, &width);
    const KeySym sym = syms ? syms[0] : NoSymbol;
    if (syms) XFree(syms);
    XCloseDisplay(display);
    return sym;
  }
  // The keycodes whose symbols differ between two readings of keymap().
  static std::vector<int> changed(const std::vector<KeySym>& before, const std::vector<KeySym>& after) {
    Display* display = XOpenDisplay(nullptr);
    int minKey = 0, maxKey = 0;
    XDisplayKeycodes(display, &minKey, &maxKey);
    XCloseDisplay(display);
    const std::size_t width = before.size() / static_cast<std::size_t>(maxKey - minKey + 1);
    std::vector<int> out;
    for (int kc = minKey; kc <= maxKey; ++kc) {
      const auto at = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(kc - minKey) * width);
      if (after.size() != before.size() ||
          !std::equal(before.begin() + at, before.begin() + at + static_cast<std::ptrdiff_t>(width), after.begin() + at))
        out.push_back(kc);
    }
    return out;
  }
  // The keymap loaded again, as a settings daemon does when a keyboard is plugged in.
  std::unique_ptr<ChildProcess> reloadKeymap() {
    return std::make_unique<ChildProcess>(std::vector<std::string>{"/usr/bin/setxkbmap", "us"});
  }

  // Types `text` into `app` and asks for all of it.
  void typeWhole(TextInserter& inserter, RealApp& app, const std::string& text) {
    error = nullptr;
    auto handle = insert(inserter, text);
    ASSERT_TRUE(finish(handle));
    EXPECT_FALSE(error) << insertErrorCase() << ", the rest: " << inserter.unsentRest().value_or("");
    std::string last;
    EXPECT_TRUE(app.waitForText(text, pumping(), std::chrono::seconds(20), &last)) << app.name() << " holds: " << last;
  }
};

// The owner once wrote "no symbols" over every spare it gave back, whatever was on it now.
TEST_F(SharedKeymapTest, AKeyAnotherProgramSetOnASpareXtermHeldIsKept) {
  struct Case {
    const char* what;
    KeySym set;
    bool quit;  // the program quits, else xterm closes
  };
  for (const auto& test : {Case{"xterm closes", XF86XK_AudioMicMute, false}, Case{"the program quits", XK_F14, true}}) {
    SCOPED_TRACE(test.what);
    const auto before = keymap();
    auto xterm = startRealApp("xterm", pumping());
    ASSERT_TRUE(xterm) << "xterm did not start or take keys";
    auto inserter = makeInserter(typing(), clock);
    typeWhole(*inserter, *xterm, kFirst);
    const auto held = changed(before, keymap());
    ASSERT_FALSE(held.empty());
    const int key = held.front();
    setKey(key, test.set);
    if (test.quit) {
      inserter.reset();
    } else {
      xterm.reset();
    }
    EXPECT_TRUE(waitFor([&] { return changed(before, keymap()) == std::vector<int>{key}; }))
        << "every other spare goes back";
    EXPECT_EQ(keyOf(key), test.set) << "keycode " << key;
    setKey(key, NoSymbol);
  }
}

// A keymap loaded again while a long text is typed: the typing maps its spares again and goes
// on, or stops with the exact rest told; never letters lost with the typing told as done.
class KeymapReloadTest : public SharedKeymapTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(KeymapReloadTest, DuringALongTypingGivesTheExactTextOrAnExactStart) {
  auto app = startRealApp(GetParam(), pumping());
  ASSERT_TRUE(app) << GetParam() << " did not start or take keys";
  const auto before = keymap();
  auto inserter = makeInserter(typing(0.02), clock);
  auto handle = insert(*inserter, kLong);
  ASSERT_TRUE(waitFor([&] { return keymap() != before; })) << "the typing maps its first spare keys";
  auto reload = reloadKeymap();
  bool reloaded = false, duringTheTyping = false;
  ASSERT_TRUE(waitFor([&] {
    if (!reloaded && reload->readSome()) {
      reloaded = true;
      duringTheTyping = !handle.isDone();
    }
    if (!handle.isDone()) clock.advance(0.002);
    return handle.isDone() && reloaded;
  }, std::chrono::seconds(120)));
  EXPECT_TRUE(duringTheTyping) << "the keymap was loaded again after the typing";
  const std::string expected = expectedOf(*inserter, kLong);
  std::string last;
  EXPECT_TRUE(app->waitForText(expected, pumping(), std::chrono::seconds(20), &last))
      << GetParam() << " holds: " << last << (error ? " (stopped: " + insertErrorCase() + ")" : " (told inserted)");
}

INSTANTIATE_TEST_SUITE_P(Apps, KeymapReloadTest, ::testing::Values("xterm", "mousepad"),
                         [](const auto& info) { return info.param; });

// Killed while xterm holds its spares, a program maps nothing back; the next start takes back
// what it recorded and finds every spare free.
TEST_F(SharedKeymapTest, SparesAKilledProgramLeftAreTakenBackAtTheNextStart) {
  const auto before = keymap();
  auto xterm = startRealApp("xterm", pumping());
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  ChildProcess typist({TOVIK_SPARE_KEY_TYPIST, kSentence});
  ASSERT_TRUE(typist.waitFor("TYPED\n", pumping())) << typist.output();
  std::string last;
  EXPECT_TRUE(xterm->waitForText(kSentence, pumping(), std::chrono::seconds(20), &last)) << "xterm received: " << last;
  ASSERT_NE(keymap(), before);
  ::kill(typist.pid(), SIGKILL);
  typist.finish(pumping());
  ASSERT_NE(keymap(), before) << "killed, it mapped nothing back";

  auto inserter = makeInserter(typing(), clock);
  EXPECT_EQ(changed(before, keymap()), std::vector<int>{}) << "every spare back";
  xterm->clear(pumping());
  typeWhole(*inserter, *xterm, kSwallow);
}

// The server closes the owner's connection (XKillClient): quit returns at once, and the next
// typing opens another owner, which takes back what the first left mapped.
TEST_F(SharedKeymapTest, AfterTheServerClosedTheOwnersConnectionTypingGoesOnAndQuitReturns) {
  const auto before = keymap();
  auto xterm = startRealApp("xterm", pumping());
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  auto inserter = makeInserter(typing(), clock);
  typeWhole(*inserter, *xterm, kFirst);

  // The owner's connection: the one whose window tags the record of its spares on the root.
  Display* display = XOpenDisplay(nullptr);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_TOVIK_SPARE_KEYS", False), 0, 4,
                     False, XA_CARDINAL, &type, &format, &count, &after, &data);
  ASSERT_TRUE(data && count >= 1) << "no record of the owner's spares";
  XKillClient(display, *reinterpret_cast<const unsigned long*>(data));
  XFree(data);
  XCloseDisplay(display);
  waitFor([] { return false; }, std::chrono::milliseconds(500));

  xterm->clear(pumping());
  typeWhole(*inserter, *xterm, kSecond);
  const auto start = std::chrono::steady_clock::now();
  inserter.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  xterm.reset();
  EXPECT_TRUE(waitFor([&] { return keymap() == before; })) << "every spare back";
}

// xterm cannot show it read its keys, so it keeps its spares while it may still read them; a
// minute after its last press they go to another window that needs them.
TEST_F(SharedKeymapTest, AMinuteAfterAnXtermDictationAGtkEditorGetsItsDictationWhole) {
  auto xterm = startRealApp("xterm", pumping());
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  auto inserter = makeInserter(typing(), clock);
  typeWhole(*inserter, *xterm, kEveryLevel);
  auto editor = startRealApp("mousepad", pumping());
  ASSERT_TRUE(editor) << "mousepad did not start or take keys";
  clock.advance(61);
  typeWhole(*inserter, *editor, kSecond);
}

// A keymap loaded again leaves the spares empty: nothing on them that xterm could read wrongly,
// so they are free at once for another window.
TEST_F(SharedKeymapTest, AfterTheKeymapIsLoadedAgainTheSparesXtermHeldGoToAGtkEditor) {
  auto xterm = startRealApp("xterm", pumping());
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  auto inserter = makeInserter(typing(), clock);
  typeWhole(*inserter, *xterm, kEveryLevel);
  ASSERT_TRUE(reloadKeymap()->finish(pumping()));
  auto editor = startRealApp("mousepad", pumping());
  ASSERT_TRUE(editor) << "mousepad did not start or take keys";
  typeWhole(*inserter, *editor, kSecond);
}

}  // namespace
}  // namespace tovik::e2e
