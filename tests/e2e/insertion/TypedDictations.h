#pragma once

// The fixture of the dictations typed into applications nobody here wrote: the sentences, an
// insertion run to its end on virtual engine time while the applications run in real time,
// and what an application must then hold.
#include "insertion/InsertionFixture.h"

#include <signal.h>
#include <X11/Xlib.h>

#include <QString>

#include <algorithm>
#include <set>

#include "insertion/RealApps.h"
#include "platform/x11/X11FrontmostApp.h"

namespace tovik::e2e {

// Twelve letters off the layout.
inline const std::string kFirst = "Привет, мир! Я открыл Docker.";
// Seven more: nineteen.
inline const std::string kSecond = "Привет, мир! Я запустил гитею и открыл Docker.";
// 59 letters, nineteen of them distinct.
inline const std::string kSentence = "Сегодня мы проверили сервер, поставили новое ядро и перезапустили его.";
// Twenty distinct letters.
inline const std::string kMeeting = "Мы переносим встречу на четверг из-за болезни коллеги.";
// 86 letters, 34 of them distinct.
inline const std::string kSwallow =
    "Съешь же ещё этих мягких французских булок, да выпей чаю и поймай щуку в широкой реке.";
// Thirty-eight distinct letters: both levels of every spare key of a stock keymap.
inline const std::string kEveryLevel = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГД";
// 66 distinct letters.
inline const std::string kAlphabet = "абвгдеёжзийклмнопрстуфхцчшщъыьэюяАБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ";
// More distinct letters than the spare keys a window keeps before it shows it read them.
inline const std::string kPangram =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний даст "
    "мощный толчок подъёму сельского хозяйства.";

// How long a typed dictation's spare keys once stayed mapped after its last press.
inline constexpr double kOldRestore = 30.0;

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

  // Engine time moves on in small steps until `seconds` more of it have passed.
  bool advance(double seconds) {
    const double until = clock.continuous() + seconds;
    return waitFor([&] {
      clock.advance(0.002);
      return clock.continuous() >= until;
    });
  }

  // The window manager has put `pid`'s window in front.
  bool inFront(pid_t pid) {
    return waitFor([&] {
      const auto front = FrontmostApp::current();
      return front && front->processID == pid;
    });
  }

  static Window selectionOwner(const char* selection) {
    Display* display = XOpenDisplay(nullptr);
    const Window owner = XGetSelectionOwner(display, XInternAtom(display, selection, False));
    XCloseDisplay(display);
    return owner;
  }
};

inline std::set<char32_t> distinctOffLayout(const std::string& text) {
  std::set<char32_t> out;
  for (const char32_t c : QString::fromStdString(text).toStdU32String())
    if (c > 0x7F) out.insert(c);
  return out;
}

}  // namespace tovik::e2e
