// The display-loss guard in a child process that calls exit() as Qt's xcb plugin does: the
// quit must run before the finalisers registered before the guard was armed and after it (a
// library's static made on first use), and only while armed with the display lost.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/shell/DisplayLossQuit.h"

namespace tovik::app {
namespace {

int output = -1;  // the child's end of the pipe

void say(const char* word) {
  [[maybe_unused]] const ssize_t written = ::write(output, word, std::char_traits<char>::length(word));
}

// Registered first in the child, so it runs last of the child's own: it ends the child there,
// before the finalisers of the test program it was forked from.
void finaliserBefore() {
  say("before;");
  ::_exit(3);
}
void finaliserAfter() { say("after;"); }

struct LazyStatic {
  ~LazyStatic() { say("static;"); }
};

struct Case {
  const char* name;
  bool lost;
  bool disarmBeforeExit;
  std::string expected;
};

// What the child wrote and its exit status.
std::pair<std::string, int> runChild(const Case& c) {
  int ends[2];
  EXPECT_EQ(::pipe(ends), 0);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    output = ends[1];
    std::atexit(finaliserBefore);
    {
      auto guard = std::make_unique<DisplayLossQuit>([&c] { return c.lost; }, [] { say("quit;"); });
      static LazyStatic made;
      std::atexit(finaliserAfter);
      if (c.disarmBeforeExit) guard.reset();
      std::exit(1);
    }
  }
  ::close(ends[1]);
  std::string text;
  char buffer[64];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(DisplayLossQuitTest, AnExitWithTheDisplayLostQuitsBeforeEveryFinaliserAndOnlyThen) {
  const Case cases[] = {
      {"armed, display lost", true, false, "quit;after;static;before;"},
      {"armed, display still there", false, false, "after;static;before;"},
      {"disarmed, display lost", true, true, "after;static;before;"},
  };
  for (const Case& c : cases) {
    const auto [text, status] = runChild(c);
    EXPECT_EQ(text, c.expected) << c.name;
    EXPECT_EQ(status, 3) << c.name;
  }
}

}  // namespace
}  // namespace tovik::app
