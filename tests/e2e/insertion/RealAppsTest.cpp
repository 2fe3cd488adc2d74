// The inserter of the program against applications nobody here wrote: every application
// (GTK 3, GTK 4 and Qt 5 editors, a browser, two terminals) × paste and typing × what the
// user had on the clipboard (text, HTML, a screenshot copied in GTK 3, a large PNG copied in
// Qt). The application receives the exact text, and the clipboard comes back byte for byte.
// Beside the table: the dictation key's lone press, password fields, a second layout.
#include "insertion/InsertionFixture.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <QJsonArray>

#include <algorithm>
#include <map>

#include "app/model/SettingValues.h"
#include "core/async/Clock.h"
#include "insertion/RealApps.h"
#include "platform/desktop/DesktopEntries.h"
#include "platform/x11/X11FrontmostApp.h"
#include "platform/x11/X11HotkeyEnvironment.h"
#include "system/hotkey/HotkeyMonitor.h"

namespace tovik::e2e {
namespace {

// Cyrillic, an emoji beyond the BMP, a character no layout has, and a line break.
const std::string kText = "Привет, мир! 😀\nвторая строка ✓";

// What the program in a terminal receives: a line break as a space, pasted or typed (never
// a Return that runs the line).
std::string received(const RealApp& app, std::string text) {
  if (app.kind() != RealApp::Kind::terminal) return text;
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

std::string describe(const std::exception_ptr& error) {
  if (!error) return "none";
  try {
    std::rethrow_exception(error);
  } catch (const Error& e) {
    return e.typeName() + "." + e.caseName().value_or("") + ": " + e.what();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "?";
}

struct ClipboardBefore {
  const char* name;
  std::vector<std::string> owner;    // the program that copied it
  std::vector<std::string> checked;  // the formats whose bytes must come back
};

const std::vector<ClipboardBefore>& clipboards() {
  static const std::vector<ClipboardBefore> list{
      {"text", {TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "до вставки ✓"}, {"text/plain"}},
      {"HTML",
       {TOVIK_CLIPBOARD_TOOL, "own", "text/html", "<p>до <b>вставки</b></p>", "text/plain", "до вставки"},
       {"text/html", "text/plain"}},
      // GTK 3 offers one screenshot as PNG, JPEG, TIFF and the same BMP under three names.
      {"a 1920x1080 screenshot from GTK 3",
       {TOVIK_GTK_CLIPBOARD_TOOL, "1920", "1080"},
       {"image/png", "image/jpeg", "image/tiff", "image/bmp", "image/x-bmp", "image/x-MS-bmp"}},
      // Qt offers its PNG twice (about 10 MB) and converts it into a dozen more formats.
      {"a 10 MB PNG from Qt",
       {TOVIK_CLIPBOARD_TOOL, "own-image", "1900", "1700"},
       {"image/png", "application/x-qt-image"}},
  };
  return list;
}

class RealAppsTest : public InsertionTest {
 protected:
  RealAppsTest() { x11::X11FrontmostApp::install(); }

  std::function<void()> pumping() {
    return [this] { pump(); };
  }

  // SHA-256 and size of each of `types` as another program reads them now.
  std::map<std::string, std::string> digests(const std::vector<std::string>& types) {
    return clipboardDigestsElsewhere(types, pumping(), std::chrono::seconds(60));
  }

  static TextInserter::Options inMode(TextInserter::Mode mode) {
    TextInserter::Options options;
    options.mode = mode;
    return options;
  }

  // Inserts `text` on the real clock and waits until the insertion and its restore are over.
  void insertAndSettle(TextInserter& inserter, const std::string& text) {
    error = nullptr;
    auto handle = insert(inserter, text);
    ASSERT_TRUE(waitFor([&] { return handle.isDone(); }, std::chrono::seconds(60)));
    ASSERT_TRUE(waitFor([&] { return !inserter.pendingRestore() || inserter.pendingRestore().isDone(); }));
  }

  // Pastes `text` and expects the application to hold exactly that.
  void pasteAndExpect(RealApp& app, const std::string& text) {
    auto inserter = makeInserter(inMode(TextInserter::Mode::paste), Clock::system());
    insertAndSettle(*inserter, text);
    EXPECT_FALSE(error) << describe(error);
    std::string last;
    EXPECT_TRUE(app.waitForText(text, pumping(), std::chrono::seconds(20), &last)) << last;
  }

  std::unique_ptr<RealApp> startApp(const std::string& name) { return startRealApp(name, pumping()); }
};

class RealAppTableTest : public RealAppsTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RealAppTableTest, TheTextArrivesExactlyAndTheClipboardComesBackByteForByte) {
  auto app = startApp(GetParam());
  ASSERT_TRUE(app) << GetParam() << " did not start or take keys";
  for (const auto mode : {TextInserter::Mode::paste, TextInserter::Mode::type}) {
    for (const auto& before : clipboards()) {
      SCOPED_TRACE(std::string(mode == TextInserter::Mode::paste ? "paste" : "typing") + ", clipboard: " + before.name);
      ChildProcess owner(before.owner);
      ASSERT_TRUE(owner.waitFor("READY\n", pumping()));
      const auto saved = digests(before.checked);
      ASSERT_EQ(saved.size(), before.checked.size()) << "the owner offers every checked format";
      app->clear(pumping());

      auto inserter = makeInserter(inMode(mode), Clock::system());
      insertAndSettle(*inserter, kText);
      EXPECT_FALSE(error) << describe(error);
      std::string last;
      EXPECT_TRUE(app->waitForText(received(*app, kText), pumping(), std::chrono::seconds(20), &last))
          << "the application holds: " << last;
      EXPECT_EQ(digests(before.checked), saved) << "the clipboard comes back byte for byte";
    }
  }
}

TEST_P(RealAppTableTest, ALonePressOfTheDefaultKeyDoesNothing) {
  auto app = startApp(GetParam());
  ASSERT_TRUE(app);
  const std::uint8_t key = xkey::of(app::hotkeyTrigger(app::HotkeyChoices::linuxDefault));
  app->tap(key);
  // Whatever the key did (a menu bar that took the focus would take the paste) shows in what
  // the next insertion does.
  pasteAndExpect(*app, "после клавиши");
}

// Any layout may turn a key into AltGr (ISO_Level3_Shift), whose lone press selects a
// character level: the default key must be none of them. The right Alt key is, in many.
// The history names the application a text went to by its window's class and the desktop
// entries: GTK programs too, whose class is their program's name and whose entry is named by
// their application id.
TEST_P(RealAppTableTest, TheFrontWindowsClassNamesItsApplicationByTheDesktopEntries) {
  auto app = startApp(GetParam());
  ASSERT_TRUE(app);
  const std::map<std::string, std::string> names = {
      {"mousepad", "Mousepad"}, {"gnome_text_editor", "Text Editor"}, {"featherpad", "FeatherPad"},
      {"firefox_esr", "Firefox ESR"}, {"xterm", "XTerm"}, {"xfce4_terminal", "Xfce Terminal"}};
  const auto front = FrontmostApp::current();
  ASSERT_TRUE(front && front->bundleID);
  EXPECT_EQ(desktop::DesktopEntries().applicationName(*front->bundleID), names.at(GetParam())) << *front->bundleID;
}

TEST_F(RealAppsTest, TheDefaultKeyIsNoLayoutsAltGr) {
  const std::uint8_t key = xkey::of(app::hotkeyTrigger(app::HotkeyChoices::linuxDefault));
  int altGrLayouts = 0;
  for (const char* layout : {"us", "de", "fr", "ru", "gb", "es", "pt", "us -variant intl", "us -variant altgr-intl",
                             "ch", "pl", "cz"}) {
    SCOPED_TRACE(layout);
    ASSERT_EQ(std::system((std::string("setxkbmap -layout ") + layout).c_str()), 0);
    Display* display = XOpenDisplay(nullptr);  // a fresh one: the keymap as it is now
    ASSERT_NE(display, nullptr);
    for (int level = 0; level < 2; ++level) {
      const KeySym sym = XkbKeycodeToKeysym(display, key, 0, level);
      EXPECT_TRUE(sym == XK_Control_R || sym == NoSymbol) << XKeysymToString(sym);
    }
    altGrLayouts += XkbKeycodeToKeysym(display, xkey::rightAlt, 0, 0) == XK_ISO_Level3_Shift;
    XCloseDisplay(display);
  }
  EXPECT_GT(altGrLayouts, 5) << "the right Alt key is AltGr in most of these layouts";
  ASSERT_EQ(std::system("setxkbmap -layout us"), 0);
}

// A user who picks the right Alt key: the key tap taps Control at its press, so that its
// release is no lone Alt, which would move the browser's focus to its menu bar (and the next
// paste would open a menu there).
TEST_F(RealAppsTest, AnAltKeyIsMaskedWhileItIsHeld) {
  auto env = x11::makeX11HotkeyEnvironment(executor, [](std::string) {});
  HotkeyMonitor monitor(HotkeyDecider::Configuration(app::hotkeyTrigger(app::HotkeyChoice::rightOption)), executor,
                        clock, env);
  std::vector<HotkeyAction> actions;
  monitor.onAction = [&](HotkeyAction a) { actions.push_back(a); };
  monitor.start();
  auto browser = startApp("firefox-esr");
  ASSERT_TRUE(browser);
  const auto seen = monitor.tapKeyEvents();
  // Held as a user holds it: the press and the mask's Control down (the program's own) come
  // before the key's release.
  browser->send(xkey::rightAlt, true);
  ASSERT_TRUE(waitFor([&] { return monitor.tapKeyEvents() >= seen + 2; }));
  browser->send(xkey::rightAlt, false);
  EXPECT_EQ(actions, std::vector<HotkeyAction>{HotkeyAction::pressBegan});
  pasteAndExpect(*browser, "после Alt");
}

// The desktop's secure input: a focused password field. Nothing dictated goes there, and the
// dictation key starts nothing while it has the focus.
TEST_F(RealAppsTest, NothingGoesIntoAPasswordField) {
  // The program runs before the user opens the page: it has followed the focus since.
  auto env = x11::makeX11HotkeyEnvironment(executor, [](std::string) {});
  ChildProcess owner({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "до вставки"});
  ASSERT_TRUE(owner.waitFor("READY\n", pumping()));
  BrowserApp browser("password");
  ASSERT_TRUE(browser.start(pumping()));
  EXPECT_TRUE(waitFor([&] { return env.secureInput(); }, std::chrono::seconds(10)))
      << "the focused password field is secure input";
  for (const auto mode : {TextInserter::Mode::paste, TextInserter::Mode::type}) {
    auto inserter = makeInserter(inMode(mode), Clock::system());
    insertAndSettle(*inserter, "секрет");
    EXPECT_EQ(insertErrorCase(), "passwordField");
  }
  EXPECT_EQ(browser.text(), "");
  std::vector<std::string> args{TOVIK_CLIPBOARD_TOOL, "read", "text/plain"};
  ChildProcess reader(args);
  ASSERT_TRUE(reader.finish(pumping()));
  EXPECT_NE(reader.output().find("до вставки"), std::string::npos) << "the clipboard was not touched";
}

// A shell or a REPL without bracketed paste runs a line at every line end it receives: a
// dictation of several lines pasted into xterm reaches the program there as one line, with
// no line end at all (the program logs every byte it gets).
TEST_F(RealAppsTest, NoLineEndOfAPasteReachesTheProgramInXterm) {
  auto xterm = startApp("xterm");
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  auto inserter = makeInserter(inMode(TextInserter::Mode::paste), Clock::system());
  insertAndSettle(*inserter, "первая строка\nвторая\r\nтретья\rконец");
  EXPECT_FALSE(error) << describe(error);
  std::string last;
  EXPECT_TRUE(xterm->waitForText("первая строка вторая третья конец", pumping(), std::chrono::seconds(20), &last))
      << "the program received: " << last;
}

// The browser's other editable fields.
TEST_F(RealAppsTest, TheBrowsersEditableBlockAndLineTakeTheTextToo) {
  for (const char* field : {"editable", "line"}) {
    SCOPED_TRACE(field);
    BrowserApp browser(field);
    ASSERT_TRUE(browser.start(pumping()));
    for (const auto mode : {TextInserter::Mode::paste, TextInserter::Mode::type}) {
      SCOPED_TRACE(mode == TextInserter::Mode::paste ? "paste" : "typing");
      browser.clear(pumping());
      auto inserter = makeInserter(inMode(mode), Clock::system());
      insertAndSettle(*inserter, "Привет, мир! 😀 ✓");
      EXPECT_FALSE(error) << describe(error);
      std::string last;
      EXPECT_TRUE(browser.waitForText("Привет, мир! 😀 ✓", pumping(), std::chrono::seconds(20), &last)) << last;
    }
  }
}

// Layouts us and ru, Russian active: typing a character neither has goes through a remapped
// spare key, and afterwards both the Qt 5 editor and the user's own keys still give Russian.
TEST_F(RealAppsTest, ASecondLayoutStaysActiveForTheApplicationAndTheUser) {
  ASSERT_EQ(std::system("setxkbmap -layout us,ru"), 0);
  auto editor = startApp("featherpad");
  ASSERT_TRUE(editor);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  auto lockGroup = [&](int group) {
    XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(group));
    XSync(display, False);
  };
  auto lockedGroup = [&] {
    XkbStateRec state{};
    XkbGetState(display, XkbUseCoreKbd, &state);
    return static_cast<int>(state.locked_group);
  };
  // The user switches to Russian, and the editor follows (it reads the group at key events).
  lockGroup(1);
  bool russian = false;
  for (int attempt = 0; attempt < 5 && !russian; ++attempt) {
    editor->clear(pumping());
    editor->tap(xkey::a);
    russian = editor->waitForText("ф", pumping(), std::chrono::seconds(2));
    if (!russian) {
      lockGroup(0);
      editor->tap(xkey::a);
      lockGroup(1);
    }
  }
  ASSERT_TRUE(russian) << "the editor types Russian before the test";
  editor->clear(pumping());

  auto inserter = makeInserter(inMode(TextInserter::Mode::type), Clock::system());
  insertAndSettle(*inserter, "привет ✓ мир 😀 да");
  EXPECT_FALSE(error) << describe(error);
  editor->tap(xkey::a);  // the user's next key
  std::string last;
  EXPECT_TRUE(editor->waitForText("привет ✓ мир 😀 даф", pumping(), std::chrono::seconds(20), &last)) << last;
  EXPECT_EQ(lockedGroup(), 1) << "the active group is the user's";
  XCloseDisplay(display);
  ASSERT_EQ(std::system("setxkbmap -layout us"), 0);
}

INSTANTIATE_TEST_SUITE_P(Apps, RealAppTableTest,
                         ::testing::Values("mousepad", "gnome_text_editor", "featherpad", "firefox_esr", "xterm",
                                           "xfce4_terminal"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace tovik::e2e
