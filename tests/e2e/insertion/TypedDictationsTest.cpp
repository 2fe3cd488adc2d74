// Dictations typed into applications nobody here wrote, with Cyrillic on spare keys (the US
// layout only), as the program types when the user's selection cannot be saved whole: two
// dictations in a row, long after the first, into xterm (which cannot show it read its keys)
// and into a GTK editor; an ordinary sentence into xterm; more letters than there are spare
// keys; an editor stopped for more than a minute. Engine time is virtual; the applications run
// in real time. An application gets the exact text, or an exact start of it with the typing
// stopped and the rest told: never other letters.
#include "insertion/InsertionFixture.h"

#include <signal.h>

#include <QString>

#include <algorithm>
#include <set>

#include "insertion/RealApps.h"
#include "platform/x11/X11FrontmostApp.h"

namespace tovik::e2e {
namespace {

// Twelve letters off the layout.
const std::string kFirst = "Привет, мир! Я открыл Docker.";
// Seven more: nineteen.
const std::string kSecond = "Привет, мир! Я запустил гитею и открыл Docker.";
// 59 letters, nineteen of them distinct.
const std::string kSentence = "Сегодня мы проверили сервер, поставили новое ядро и перезапустили его.";
// 66 distinct letters.
const std::string kAlphabet = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
// More distinct letters than the spare keys a window keeps before it shows it read them.
const std::string kPangram =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний даст "
    "мощный толчок подъёму сельского хозяйства.";

// How long a typed dictation's spare keys once stayed mapped after its last press.
constexpr double kOldRestore = 30.0;

class TypedDictationsTest : public InsertionTest {
 protected:
  TypedDictationsTest() { x11::X11FrontmostApp::install(); }

  std::function<void()> pumping() {
    return [this] { pump(); };
  }

  static TextInserter::Options typing(double chunkDelay = 0.004) {
    TextInserter::Options options;
    options.mode = TextInserter::Mode::type;
    options.typingChunkDelay = chunkDelay;
    return options;
  }

  // Runs an insertion to its end, engine time moving on in small steps while the applications
  // run in real time.
  bool finish(const TaskHandle& handle, std::chrono::milliseconds limit = std::chrono::seconds(120)) {
    return waitFor([&] {
      if (!handle.isDone()) clock.advance(0.002);
      return handle.isDone();
    }, limit);
  }

  // What the application must hold after an insertion of `text` into it: all of it, or, when the
  // typing stopped part-way for want of a key, exactly the part before the rest it told.
  std::string expectedOf(const TextInserter& inserter, const std::string& text) {
    if (!error) return text;
    const std::string stop = insertErrorCase();
    EXPECT_TRUE(stop == "typingCannotContinue" || stop == "targetNotResponding") << stop;
    const std::string rest = inserter.unsentRest().value_or("(none)");
    EXPECT_LE(rest.size(), text.size());
    EXPECT_TRUE(rest.size() <= text.size() && text.compare(text.size() - rest.size(), rest.size(), rest) == 0)
        << "the rest: " << rest;
    return text.substr(0, text.size() - std::min(rest.size(), text.size()));
  }

  // Keycodes without symbols: the spare keys.
  static std::size_t freeKeycodes() {
    const auto map = keymap();
    Display* display = XOpenDisplay(nullptr);
    int minKey = 0, maxKey = 0;
    XDisplayKeycodes(display, &minKey, &maxKey);
    XCloseDisplay(display);
    const std::size_t width = map.size() / static_cast<std::size_t>(maxKey - minKey + 1);
    std::size_t count = 0;
    for (std::size_t kc = 0; kc + width <= map.size(); kc += width)
      count += std::all_of(map.begin() + static_cast<std::ptrdiff_t>(kc),
                           map.begin() + static_cast<std::ptrdiff_t>(kc + width), [](KeySym s) { return s == NoSymbol; });
    return count;
  }

  static Window selectionOwner(const char* selection) {
    Display* display = XOpenDisplay(nullptr);
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, selection, False));
    XCloseDisplay(display);
    return owner;
  }
};

std::set<char32_t> distinctOffLayout(const std::string& text) {
  std::set<char32_t> out;
  for (const char32_t c : QString::fromStdString(text).toStdU32String())
    if (c > 0x7F) out.insert(c);
  return out;
}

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
// is never replaced, and the sentence is typed. It needs more distinct letters than a window
// keeps before it shows it read them, and xterm cannot show it: it gets every spare key.
TEST_F(TypedDictationsTest, AnOrdinarySentenceIsTypedWholeIntoXtermAndBothSelectionsStay) {
  ChildProcess image({TOVIK_CLIPBOARD_TOOL, "primary-own-image", "2600", "2600"});
  ASSERT_TRUE(image.waitFor("READY\n", pumping()));
  ChildProcess text({TOVIK_CLIPBOARD_TOOL, "own", "text/plain", "скопировано до диктовки"});
  ASSERT_TRUE(text.waitFor("READY\n", pumping()));
  auto xterm = startRealApp("xterm", pumping());
  ASSERT_TRUE(xterm) << "xterm did not start or take keys";
  const Window primaryOwner = selectionOwner("PRIMARY");
  const Window clipboardOwner = selectionOwner("CLIPBOARD");
  ASSERT_NE(primaryOwner, None);

  ASSERT_EQ(distinctOffLayout(kSentence).size(), 19u);
  auto inserter = makeInserter({}, clock);
  auto handle = insert(*inserter, kSentence);
  ASSERT_TRUE(finish(handle, std::chrono::seconds(180)));
  EXPECT_FALSE(error) << insertErrorCase() << ", the rest: " << inserter->unsentRest().value_or("");
  EXPECT_EQ(inserter->insertionNote().rfind("typed (the clipboard could not be saved", 0), 0u)
      << inserter->insertionNote();
  std::string last;
  EXPECT_TRUE(xterm->waitForText(kSentence, pumping(), std::chrono::seconds(20), &last)) << "xterm received: " << last;
  EXPECT_EQ(selectionOwner("PRIMARY"), primaryOwner) << "the image is still the primary selection";
  EXPECT_EQ(selectionOwner("CLIPBOARD"), clipboardOwner);
  EXPECT_EQ(readClipboardElsewhere({"text/plain"})["data"].toObject()["text/plain"].toString().toStdString(),
            "скопировано до диктовки");
}

// Every letter of the alphabet in both cases: xterm gets the start that the free spare keys
// carry, one letter a key, and the typing stops there with the rest told (not as a target that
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
  EXPECT_EQ(distinctOffLayout(expected).size(), free) << "typed: " << expected;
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

}  // namespace
}  // namespace tovik::e2e
