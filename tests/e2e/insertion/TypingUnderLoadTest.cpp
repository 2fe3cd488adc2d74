// Typed text on a loaded machine, in the applications people dictate into: Cyrillic with only
// the US layout goes through spare keys remapped to each letter, and a target that lags behind
// the keys must still read every press as the letter it was typed for. Four busy loops per
// core run while the text is typed (the tests run alone: ctest RUN_SERIAL).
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

class TypingUnderLoadTest : public InsertionTest, public ::testing::WithParamInterface<std::string> {
 protected:
  TypingUnderLoadTest() { x11::X11FrontmostApp::install(); }

  std::function<void()> pumping() {
    return [this] { pump(); };
  }

  // The field's text; the page's title (how BrowserApp reads it) holds too little of it.
  static std::optional<std::string> fieldText(RealApp& app) {
    return app.kind() == RealApp::Kind::browser ? accessibleText(app.windowPid()) : app.text();
  }
};

TEST_P(TypingUnderLoadTest, CyrillicWithoutARussianLayoutArrivesExactly) {
  std::unique_ptr<RealApp> app;
  for (auto& maker : realApps())
    if (maker.name == GetParam()) app = maker.make();
  ASSERT_TRUE(app && app->start(pumping())) << GetParam() << " did not start or take keys";
  TextInserter::Options typing;
  typing.mode = TextInserter::Mode::type;
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    app->clear(pumping());
    error = nullptr;
    {
      BusyCores load;
      auto inserter = makeInserter(typing, Clock::system());
      auto handle = insert(*inserter, kText);
      ASSERT_TRUE(waitFor([&] { return handle.isDone(); }, std::chrono::seconds(120)));
    }
    EXPECT_EQ(insertErrorCase(), "");
    std::string last;
    EXPECT_TRUE(waitFor([&] { return (last = fieldText(*app).value_or("")) == kText; })) << "the field holds: " << last;
  }
}

INSTANTIATE_TEST_SUITE_P(Apps, TypingUnderLoadTest, ::testing::Values("writer", "firefox-esr", "mousepad"),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace tovik::e2e
