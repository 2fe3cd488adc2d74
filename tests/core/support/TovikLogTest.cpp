/*
 * Checks a log that writes formatted lines to a file, passes the unformatted message to a mirror
 * callback and keeps one older file when a size limit is reached. Most tests go through a fixture
 * that records the mirror, write entries with a fixed date so that line lengths are known, and
 * then look at the files or at tail(). The last two tests write from several threads, once without
 * and once with rotation.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/support/TovikLog.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

using testing::permissionsOf;
using testing::readText;
using testing::TempFolder;
namespace fs = std::filesystem;

const Date kDate = Date(std::chrono::milliseconds(1772355907042));  // 2026-03-01T09:05:07.042Z

// Splits the file at line feeds and keeps empty lines, unlike tail(). A last line without its line
// feed is reported as a failure but still returned, so the caller's own checks run as well.
std::vector<std::string> linesOf(const fs::path& file) {
  std::vector<std::string> lines;
  std::string text = readText(file);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "a line without its line feed in " << file;
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// A logger whose mirror is recorded instead of going to syslog.
struct Fixture {
  TempFolder temp;
  std::vector<std::pair<TovikLog::Level, std::string>> mirrored;
  std::mutex mirrorLock;
  // Declared last: the mirror callback uses the two members above, so they must exist before the
  // log and outlive it. The lock is needed because the callback runs on whichever thread writes.
  TovikLog log;
  explicit Fixture(std::int64_t maxBytes = TovikLog::defaultMaxBytes, std::string folder = "Logs")
      : log(temp.path() / folder, maxBytes, [this](TovikLog::Level level, const std::string& message) {
          std::lock_guard guard(mirrorLock);
          mirrored.emplace_back(level, message);
        }) {}
};

// "2026-03-01T09:05:07.042Z INFO " is 30 bytes; a message of n bytes makes a line of 31 + n.
std::string messageForLine(std::size_t lineBytes) { return std::string(lineBytes - 31, 'm'); }

TEST(TovikLog, WritesOneFormattedLinePerEntryAndMirrorsTheMessageUnchanged) {
  Fixture f;
  f.log.write(TovikLog::Level::info, "Capture: started", kDate);
  f.log.write(TovikLog::Level::error, "two\nlines", kDate);
  EXPECT_EQ(readText(f.log.fileURL()),
            "2026-03-01T09:05:07.042Z INFO Capture: started\n"
            "2026-03-01T09:05:07.042Z ERROR two \u23CE lines\n");
  std::vector<std::pair<TovikLog::Level, std::string>> expected = {{TovikLog::Level::info, "Capture: started"},
                                                                   {TovikLog::Level::error, "two\nlines"}};
  EXPECT_EQ(f.mirrored, expected);

  // info() takes no date, so the line is matched by its form instead of by fixed text.
  f.log.info("now");
  std::vector<std::string> lines = linesOf(f.log.fileURL());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z INFO now)")))
      << lines[2];
}

// A carriage return followed by a line feed is one break and gives one mark; the reverse order is
// two breaks and gives two. The mark brings its own spaces, which is why two spaces stand between
// neighbouring marks.
TEST(TovikLog, EscapesEveryLineBreakThatCouldSplitOrOverwriteALine) {
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"a\nb", "a \u23CE b"},
      {"a\r\nb", "a \u23CE b"},
      {"a\rb", "a \u23CE b"},
      {"\n\r", " \u23CE  \u23CE "},
      {"end\n", "end \u23CE "},
      {"tab\tstays", "tab\tstays"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(TovikLog::escape(in), out) << in;
  Fixture f;
  // The text after the carriage return looks like an entry of its own, yet must stay part of the
  // one line.
  f.log.write(TovikLog::Level::info, "fake\r2026-01-01T00:00:00.000Z ERROR forged", kDate);
  EXPECT_EQ(linesOf(f.log.fileURL()).size(), 1u);
}

TEST(TovikLog, FirstLineCreatesFolderAndFilePrivately) {
  Fixture f(TovikLog::defaultMaxBytes, "state/Tovik");
  ::umask(022);
  // Constructing the logger creates nothing. The usual modes under umask 022 would be 0755 and
  // 0644, so the modes below show that the logger asks for narrower ones.
  EXPECT_FALSE(fs::exists(f.temp / "state"));
  f.log.write(TovikLog::Level::info, "hello", kDate);
  EXPECT_EQ(permissionsOf(f.temp / "state"), 0700u);
  EXPECT_EQ(permissionsOf(f.temp / "state/Tovik"), 0700u);
  EXPECT_EQ(permissionsOf(f.log.fileURL()), 0600u);
}

// The check adds the next line, line feed included, to the current size before writing. 60 + 40 =
// 100 still fits; one byte more would rotate.
TEST(TovikLog, RotatesOnlyWhenTheNextLineWouldPassTheLimit) {
  Fixture f(100);
  f.log.write(TovikLog::Level::info, messageForLine(60), kDate);
  f.log.write(TovikLog::Level::info, messageForLine(40), kDate);  // exactly 100 bytes: no rotation
  EXPECT_FALSE(fs::exists(f.log.rotatedFileURL()));
  EXPECT_EQ(fs::file_size(f.log.fileURL()), 100u);

  f.log.write(TovikLog::Level::info, messageForLine(32), kDate);  // 132 > 100: rotate first
  EXPECT_EQ(fs::file_size(f.log.rotatedFileURL()), 100u);
  EXPECT_EQ(fs::file_size(f.log.fileURL()), 32u);

  f.log.write(TovikLog::Level::info, messageForLine(69), kDate);  // 101 > 100: rotate again
  EXPECT_EQ(fs::file_size(f.log.rotatedFileURL()), 32u);  // the older rotated file is gone
  EXPECT_EQ(fs::file_size(f.log.fileURL()), 69u);
}

// "first" makes a line of 36 bytes, and 36 + 250 is over 100, so it rotates out. The long line
// then has the file to itself, over the limit but uncut, and the next line rotates it out in turn.
TEST(TovikLog, LineLongerThanTheLimitIsWrittenWholeAfterRotating) {
  Fixture f(100);
  f.log.write(TovikLog::Level::info, "first", kDate);
  f.log.write(TovikLog::Level::info, messageForLine(250), kDate);
  EXPECT_EQ(linesOf(f.log.rotatedFileURL()), std::vector<std::string>{"2026-03-01T09:05:07.042Z INFO first"});
  EXPECT_EQ(fs::file_size(f.log.fileURL()), 250u);
  f.log.write(TovikLog::Level::info, "next", kDate);
  EXPECT_EQ(fs::file_size(f.log.rotatedFileURL()), 250u);
  EXPECT_EQ(linesOf(f.log.fileURL()), std::vector<std::string>{"2026-03-01T09:05:07.042Z INFO next"});
}

TEST(TovikLog, TailReadsBothFilesOldestFirst) {
  // The first two lines are 64 bytes each, 128 together. The third has 66 and would make 194, over
  // 150, so "one" and "two" end up in the rotated file, "three" and "four" in the current one.
  Fixture f(150);
  EXPECT_TRUE(f.log.tail(10).empty());  // no files
  for (const char* message : {"one", "two", "three", "four"}) {
    f.log.write(TovikLog::Level::info, std::string(message) + std::string(30, '.'), kDate);
  }
  ASSERT_TRUE(fs::exists(f.log.rotatedFileURL()));
  std::vector<std::string> all = f.log.tail(100);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_NE(all[0].find("one"), std::string::npos);
  EXPECT_NE(all[3].find("four"), std::string::npos);
  EXPECT_EQ(f.log.tail(2), std::vector<std::string>(all.begin() + 2, all.end()));
  EXPECT_TRUE(f.log.tail(0).empty());
}

TEST(TovikLog, TailSurvivesBytesThatAreNotUtf8AndSkipsEmptyLines) {
  Fixture f;
  f.log.write(TovikLog::Level::info, "before", kDate);
  {
    // The block closes the stream, so these bytes are in the file before the logger writes again.
    // The byte D0 starts a two-byte UTF-8 character that does not follow; tail() gives the
    // replacement character U+FFFD for it.
    std::ofstream out(f.log.fileURL(), std::ios::binary | std::ios::app);
    out << "\n\nbroken \xD0\n";
  }
  f.log.write(TovikLog::Level::info, "after", kDate);
  std::vector<std::string> lines = f.log.tail(10);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "2026-03-01T09:05:07.042Z INFO before");
  EXPECT_EQ(lines[1], "broken \xEF\xBF\xBD");
  EXPECT_EQ(lines[2], "2026-03-01T09:05:07.042Z INFO after");
}

TEST(TovikLog, ClearRemovesBothFilesAndTheNextLineStartsAFreshFile) {
  // A line takes 31 bytes besides its message, so any two lines pass 60 and the second write
  // rotates.
  Fixture f(60);
  f.log.clear();  // nothing there: no effect
  f.log.write(TovikLog::Level::info, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", kDate);
  f.log.write(TovikLog::Level::info, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb", kDate);
  ASSERT_TRUE(fs::exists(f.log.rotatedFileURL()));
  f.log.clear();
  EXPECT_FALSE(fs::exists(f.log.fileURL()));
  EXPECT_FALSE(fs::exists(f.log.rotatedFileURL()));
  f.log.write(TovikLog::Level::info, "again", kDate);
  EXPECT_EQ(f.log.tail(10), std::vector<std::string>{"2026-03-01T09:05:07.042Z INFO again"});
}

TEST(TovikLog, UnwritableFolderLosesTheLineButNotTheMirrorOrTheCaller) {
  TempFolder temp;
  // A regular file stands where the log's parent folder should be, so the folder cannot be
  // created. The write must neither throw nor hold back the mirror.
  std::ofstream(temp / "file") << "x";
  std::vector<std::string> mirrored;
  TovikLog log(temp / "file/Logs", 1000, [&](TovikLog::Level, const std::string& m) { mirrored.push_back(m); });
  log.info("lost");
  EXPECT_EQ(mirrored, std::vector<std::string>{"lost"});
  EXPECT_TRUE(log.tail(5).empty());
}

// Several threads log at once: every line is whole, none is lost, each thread's lines keep
// their order.
TEST(TovikLog, ConcurrentWritersNeverTearLines) {
  constexpr int kThreads = 8, kLines = 400;
  // Large enough that the 3200 lines, each under 100 bytes, cause no rotation; a rotation could
  // drop lines and break the count below.
  Fixture f(64 * 1024 * 1024);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&f, t] {
      for (int i = 0; i < kLines; ++i) {
        // The run of x has a length that belongs to the thread, 0 to 49, so a line mixed from two
        // threads shows up as a wrong length.
        f.log.info("Writer " + std::to_string(t) + " line " + std::to_string(i) + " " + std::string(t * 7, 'x'));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z INFO Writer (\d+) line (\d+) (x*))");
  std::map<int, int> next;
  std::vector<std::string> lines = linesOf(f.log.fileURL());
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, form)) << line;
    int t = std::stoi(match[1]), i = std::stoi(match[2]);
    EXPECT_EQ(match[3].length(), t * 7);
    // A new map entry starts at 0, so each thread's numbers must run 0, 1, 2 and so on without a
    // gap or a swap.
    EXPECT_EQ(i, next[t]++) << line;
  }
  // Read without the lock, which is fine once the writers are joined.
  EXPECT_EQ(f.mirrored.size(), static_cast<std::size_t>(kThreads * kLines));
}

// The 1800 lines come to more than 80,000 bytes while the two files hold at most 8192, so old
// lines are dropped on purpose. The test therefore checks the form of what is left and not the
// number of lines.
TEST(TovikLog, ConcurrentWritersAcrossRotationsKeepEveryLineWhole) {
  constexpr int kThreads = 6, kLines = 300;
  Fixture f(4096);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&f, t] {
      for (int i = 0; i < kLines; ++i) f.log.error("Writer " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  std::vector<std::string> seenByTail;
  // Reads while the writers are rotating the files. The same line may be seen in several rounds,
  // so the results are collected here and only their form is checked, after the join.
  for (int k = 0; k < 50; ++k) {
    for (std::string& line : f.log.tail(20)) seenByTail.push_back(std::move(line));
  }
  for (auto& thread : threads) thread.join();
  std::regex form(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ERROR Writer \d+ line \d+)");
  for (const fs::path& file : {f.log.rotatedFileURL(), f.log.fileURL()}) {
    EXPECT_LE(fs::file_size(file), 4096u);
    for (const std::string& line : linesOf(file)) EXPECT_TRUE(std::regex_match(line, form)) << line;
  }
  for (const std::string& line : seenByTail) EXPECT_TRUE(std::regex_match(line, form)) << line;
}

}  // namespace
}  // namespace tovik
