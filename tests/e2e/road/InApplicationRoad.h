#pragma once

// The road into a real desktop application (DesktopApplication) in place of the test's own
// window: the application's focused field as the program reads it, and the wait for the
// application to come up in front with that field.
#include "road/BackendRoadFixture.h"

#include "platform/atspi/AtspiFocusedTextReader.h"
#include "platform/x11/X11FrontmostApp.h"
#include "support/DesktopApplication.h"

namespace tovik::e2e {

class InApplicationRoadTest : public BackendRoadTest {
 protected:
  // The application's focused field as the program reads it (the window round the caret).
  FocusedText field() const { return reader.readBlocking(target); }
  bool fieldHolds(const std::string& part) const {
    const FocusedText read = field();
    return read.kind == FocusedText::Kind::text && read.text.find(part) != std::string::npos;
  }

  // The application is in front with its field focused and read as text (or, for one that
  // offers none, merely in front); `target` is the process of its window.
  bool ready(const DesktopApplication& app) {
    x11::X11FrontmostApp::install();
    if (!waitFor(
            [&] {
              const auto front = FrontmostApp::current();
              target = front && app.owns(front->processID) ? front->processID : 0;
              return target != 0;
            },
            std::chrono::seconds(60)))
      return false;
    if (!DesktopApplication::offersText(app.kind())) return true;
    return waitFor([&] { return field().kind == FocusedText::Kind::text; }, std::chrono::seconds(60));
  }

  // The user's fix of the last word before the full stop, typed as a person types it: the
  // caret moved before the stop, `erase` Backspaces, the first letter (`capital`, showing as
  // `capitalText`) with Shift, the `others`, then Return. Each step waits for the field to show
  // it: some programs (the office) take a moment over each key and read the modifiers as they
  // are then. `before` is the word before the one retyped, `fixed` the text it makes.
  void retypeLastWord(int erase, const std::string& before, std::uint8_t capital, const std::string& capitalText,
                      const std::vector<std::uint8_t>& others, const std::string& fixed) {
    constexpr std::uint8_t left = 113;
    tap(left);
    for (int n = 0; n < erase; ++n) tap(xkey::backSpace);
    ASSERT_TRUE(waitFor([&] { return fieldHolds(before + " ."); })) << field().text;
    key(xkey::shiftL, true);
    tap(capital);
    ASSERT_TRUE(waitFor([&] { return fieldHolds(before + " " + capitalText + "."); })) << field().text;
    key(xkey::shiftL, false);
    for (const std::uint8_t letter : others) tap(letter);
    ASSERT_TRUE(waitFor([&] { return fieldHolds(fixed); })) << field().text;
    tap(xkey::returnKey);
  }

  // The fix is learned as `canonical` ← `alias`, with its notice, and the next dictation
  // writes `next` into the field.
  void expectLearnedAndWrittenNextTime(const std::string& canonical, const std::string& alias, const std::string& next) {
    ASSERT_TRUE(waitFor([&] { return logLinesWith("Correction: added") == 1; })) << logText();
    EXPECT_EQ(notices(), std::vector<std::string>{canonical + " добавлено в словарь"});
    const auto& entries = backend->vocabularyStore().userVocabulary().entries;
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].canonical, canonical);
    EXPECT_EQ(entries[0].aliases, std::vector<std::string>{alias});

    holdToTalk();
    ASSERT_TRUE(waitFor([&] { return backend->lastResult() && backend->lastResult()->text == next; })) << logText();
    EXPECT_TRUE(waitFor([&] { return fieldHolds(next); })) << field().text;
  }

  pid_t target = 0;

  atspi::AtspiFocusedTextReader reader{{.maxUnits = 20000, .messagingTimeout = 0.25, .maxWalkNodes = 400}};
};

}  // namespace tovik::e2e
