// One whole correction watch on the desktop: the dictation is pasted into the Qt window by
// the program's inserter, the watcher reads the field over AT-SPI, the user replaces a word
// with real keystrokes (XTest) and presses Return, and the fix reaches onCommit. Engine time
// is virtual; it moves on only while no read or comparison is under way on the program's
// queues, so these take no engine time.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "insertion/InsertionFixture.h"
#include "platform/atspi/AtspiFocusedTextReader.h"
#include "core/text/RuleCleaner.h"
#include "platform/x11/X11FrontmostApp.h"
#include "system/correction/CorrectionWatcher.h"
#include "x11/XTestKeys.h"

namespace tovik::e2e {
namespace {

namespace key {
constexpr std::uint8_t backSpace = 22;
constexpr std::uint8_t g = 42, i = 31, t = 28, h = 43, u = 30, b = 56;
}  // namespace key

// Counts the reads under way, so that the test advances engine time only between them.
class CountingReader final : public FocusedTextReading {
 public:
  explicit CountingReader(FocusedTextReading& inner) : inner_(&inner) {}
  int started = 0;
  int finished = 0;
  std::vector<FocusedText> results;

  Task<FocusedText> read(std::int32_t pid) override { return counted(this, pid); }

 private:
  static Task<FocusedText> counted(CountingReader* self, std::int32_t pid) {
    ++self->started;
    FocusedText read = co_await self->inner_->read(pid);
    ++self->finished;
    self->results.push_back(read);
    co_return read;
  }
  FocusedTextReading* inner_;
};

// The program's text queue, counting the jobs under way there (a reading being compared).
class CountingWorker final : public Executor {
 public:
  std::atomic<int> posted{0};
  std::atomic<int> done{0};

  void post(Job job) override {
    ++posted;
    RuleCleaner::sharedWorker().post([this, job = std::move(job)]() mutable {
      job();
      ++done;
    });
  }
  bool isCurrent() const noexcept override { return RuleCleaner::sharedWorker().isCurrent(); }
};

class CorrectionWatchTest : public InsertionTest {
 protected:
  // Moves engine time on in 10 ms steps, each after the read or comparison under way (if any)
  // came back.
  void advance(double seconds) {
    for (double done = 0; done < seconds; done += 0.01) {
      ASSERT_TRUE(waitFor([&] { return counting.started == counting.finished && worker.posted == worker.done; }));
      clock.advance(0.01);
    }
  }

  void tap(std::uint8_t keycode, bool shifted = false) {
    if (shifted) keys.send(xkey::shiftL, true);
    keys.send(keycode, true);
    keys.send(keycode, false);
    if (shifted) keys.send(xkey::shiftL, false);
    watcher->keyActivity();  // what the key watch reports to the backend
  }

  atspi::AtspiFocusedTextReader reader{{.maxUnits = 20000, .messagingTimeout = 0.25, .maxWalkNodes = 400}};
  CountingReader counting{reader};
  CountingWorker worker;
  XTestKeys keys;
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::string>> committed;
  std::unique_ptr<CorrectionWatcher> watcher;
};

TEST_F(CorrectionWatchTest, WordReplacedWithKeystrokesIsCommittedOnReturn) {
  ASSERT_TRUE(keys.usable());
  x11::X11FrontmostApp::install();
  TextFieldsApp app("line", "Watched field");
  ASSERT_TRUE(app.waitReady());
  const std::string dictated = "мой кот любит гитхаб";
  auto inserter = makeInserter({}, clock);
  insert(*inserter, dictated);
  ASSERT_TRUE(waitFor([&] { return app.fields().line == dictated; })) << "pasted into the Qt field";

  watcher = std::make_unique<CorrectionWatcher>(
      CorrectionWatcher::Timing::standard(),
      CorrectionWatcher::Collaborators{&clock, &executor, &counting, &worker, {}, {},
                                       [this](std::string_view line) { lines.emplace_back(line); }});
  watcher->start(
      dictated, app.pid(), [](const std::string&, const std::string&) { return false; },
      [this](const CorrectionCandidate& c) { committed.emplace_back(c.oldText, c.newText); });
  advance(0.5);
  ASSERT_TRUE(watcher->isWatching()) << "the dictated words were found in the field";
  ASSERT_GE(counting.finished, 2);
  EXPECT_EQ(counting.results.front(), FocusedText::of(dictated)) << "the first read sees the pasted text";

  for (int n = 0; n < 6; ++n) tap(key::backSpace);
  tap(key::g, true);
  tap(key::i);
  tap(key::t);
  tap(key::h, true);
  tap(key::u);
  tap(key::b);
  ASSERT_TRUE(waitFor([&] { return app.fields().line == "мой кот любит GitHub"; })) << app.fields().line;
  advance(0.5);  // the watch reads the fix after the last keystroke
  EXPECT_TRUE(watcher->isWatching());
  EXPECT_TRUE(committed.empty()) << "a fix on screen is not committed before Return";

  keys.send(xkey::returnKey, true);
  keys.send(xkey::returnKey, false);
  watcher->returnKeyPressed();
  advance(0.2);
  EXPECT_FALSE(watcher->isWatching());
  EXPECT_EQ(committed, (std::vector<std::pair<std::string, std::string>>{{"гитхаб", "GitHub"}}));
  EXPECT_EQ(lines, (std::vector<std::string>{"Correction watch: started", "Correction watch: committed"}));
}

}  // namespace
}  // namespace tovik::e2e
