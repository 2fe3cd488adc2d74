// Typed text on a loaded machine, in the applications people dictate into: Cyrillic with only
// the US layout goes through spare keys remapped to each letter, and a target that lags behind
// the keys must still read every press as the letter it was typed for. Four busy loops per
// core run while the text is typed (the tests run alone: ctest RUN_SERIAL); some cases also
// stop the target for a while at the first byte it receives. A target that cannot show it has
// read the keys (xterm answers no _NET_WM_PING) gets every spare key, and, for a text with more
// distinct letters than that, an exact start of the text with the typing stopped and the rest
// told: never other letters than the text's.
#include "insertion/InsertionFixture.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "core/async/Clock.h"
#include "insertion/RealApps.h"
#include "platform/x11/X11FrontmostApp.h"

namespace tovik::e2e {
namespace {

// More distinct letters than the spare keys can carry at once.
const std::string kText =
    "Съешь же ещё этих мягких французских булок, да выпей чаю. Широкая электрификация южных губерний даст мощный "
    "толчок подъёму сельского хозяйства.";

// Busy processes, four for every core, for as long as the object lives.
class BusyCores {
 public:
  BusyCores() {
    const unsigned count = 4 * std::max(1u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < count; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  BusyCores(const BusyCores&) = delete;
  BusyCores& operator=(const BusyCores&) = delete;
  ~BusyCores() {
    for (const pid_t pid : pids_) ::kill(pid, SIGKILL);
    for (const pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
  }

 private:
  std::vector<pid_t> pids_;
};

struct LoadCase {
  std::string app;
  double stopSeconds = 0;  // the target stopped (SIGSTOP) this long at the first byte it receives
};

class TypingUnderLoadTest : public InsertionTest, public ::testing::WithParamInterface<LoadCase> {
 protected:
  TypingUnderLoadTest() { x11::X11FrontmostApp::install(); }

  std::function<void()> pumping() {
    return [this] { pump(); };
  }

  // The field's text; the page's title (how BrowserApp reads it) holds too little of it.
  static std::optional<std::string> fieldText(RealApp& app) {
    return app.kind() == RealApp::Kind::browser ? accessibleText(app.windowPid()) : app.text();
  }

  static Task<void> typeInto(TextInserter* inserter, std::string text, std::exception_ptr* error, std::string* unsent) {
    try {
      co_await inserter->insert(std::move(text));
    } catch (...) {
      *error = std::current_exception();
      *unsent = inserter->unsentRest().value_or("(everything)");
    }
  }
};

TEST_P(TypingUnderLoadTest, CyrillicWithoutARussianLayoutArrivesExactly) {
  const LoadCase& test = GetParam();
  const auto app = startRealApp(test.app, pumping());
  ASSERT_TRUE(app) << test.app << " did not start or take keys";
  // Only a terminal is read without keys of the test's own (an editor saves with Control+S),
  // so only there is the first byte seen while the text is typed.
  ASSERT_TRUE(test.stopSeconds == 0 || app->kind() == RealApp::Kind::terminal);
  TextInserter::Options typing;
  typing.mode = TextInserter::Mode::type;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    app->clear(pumping());
    error = nullptr;
    std::string unsent;
    // Kept until the text is read back: the spare keys go back once the target has read them.
    auto inserter = makeInserter(typing, Clock::system());
    {
      BusyCores load;
      auto handle = scope.spawn(typeInto(inserter.get(), kText, &error, &unsent));
      // The stop runs beside the typing, which goes on meanwhile (or has ended: the target
      // still has the keys to read).
      std::thread stopper;
      const bool done = waitFor([&] {
        if (test.stopSeconds > 0 && !stopper.joinable() && !fieldText(*app).value_or("").empty()) {
          stopper = std::thread([pid = app->windowPid(), seconds = test.stopSeconds] {
            ::kill(pid, SIGSTOP);
            std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
            ::kill(pid, SIGCONT);
          });
        }
        return handle.isDone() && (test.stopSeconds == 0 || stopper.joinable());
      }, std::chrono::seconds(120));
      if (stopper.joinable()) stopper.join();
      ASSERT_TRUE(done) << "the typing ended" << (test.stopSeconds > 0 ? " and the first byte arrived" : "");
    }
    std::string expected = kText;
    if (error) {
      // Stopped part-way: only in xterm, which cannot show it read the keys, when the text needs
      // more distinct letters than there are spare keys.
      ASSERT_EQ(app->name(), "xterm") << "a target that answers the window manager's check is never stopped";
      ASSERT_EQ(insertErrorCase(), "typingCannotContinue") << "xterm answers: it is no target that stopped responding";
      ASSERT_LE(unsent.size(), kText.size());
      ASSERT_EQ(kText.compare(kText.size() - unsent.size(), unsent.size(), unsent), 0) << "the rest: " << unsent;
      expected = kText.substr(0, kText.size() - unsent.size());
    }
    std::string last;
    EXPECT_TRUE(waitFor([&] { return (last = fieldText(*app).value_or("")) == expected; }))
        << "the field holds: " << last;
  }
}

INSTANTIATE_TEST_SUITE_P(Apps, TypingUnderLoadTest,
                         ::testing::Values(LoadCase{"writer"}, LoadCase{"firefox-esr"}, LoadCase{"mousepad"},
                                           LoadCase{"xterm"}, LoadCase{"xterm", 1.0}, LoadCase{"xterm", 2.0}),
                         [](const auto& info) {
                           std::string name = info.param.app;
                           std::replace(name.begin(), name.end(), '-', '_');
                           if (info.param.stopSeconds > 0)
                             name += "_stopped_" + std::to_string(static_cast<int>(info.param.stopSeconds)) + "s";
                           return name;
                         });

}  // namespace
}  // namespace tovik::e2e
