#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/error/Error.h"
#include "core/support/JSONFile.h"
#include "core/support/JsonCoding.h"
#include "core/support/Uuid.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

using testing::permissionsOf;
using testing::readText;
using testing::TempFolder;
namespace fs = std::filesystem;
using testing::namesIn;

// A small stored value with a date, as the stores keep them.
struct Entry {
  std::string name;
  Date date;
  bool operator==(const Entry&) const = default;
};

void to_json(nlohmann::json& json, const Entry& entry) {
  json = {{"name", entry.name}, {"date", JsonCoding::encodeDate(entry.date)}};
}
void from_json(const nlohmann::json& json, Entry& entry) {
  entry.name = JsonCoding::requireString(json, "name");
  entry.date = JsonCoding::requireDate(json, "date");
}

void put(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

const Date kSavedAt = Date(std::chrono::milliseconds(1772355907042));

TEST(JSONFile, WritesSortedPrettyJsonAndReadsItBack) {
  TempFolder temp;
  fs::path file = temp / "entries.json";
  std::vector<Entry> entries = {{"b", kSavedAt}, {"a", kSavedAt + std::chrono::seconds(1)}};
  JSONFile::write(entries, file);
  EXPECT_EQ(readText(file),
            "[\n  {\n    \"date\": \"2026-03-01T09:05:07.042Z\",\n    \"name\": \"b\"\n  },\n"
            "  {\n    \"date\": \"2026-03-01T09:05:08.042Z\",\n    \"name\": \"a\"\n  }\n]\n");
  EXPECT_EQ(JSONFile::read<std::vector<Entry>>(file), entries);
}

TEST(JSONFile, CreatesMissingFoldersPrivatelyAndNarrowsWidenedPermissions) {
  TempFolder temp;
  fs::path file = temp / "a/b/c/doc.json";
  ::umask(022);
  JSONFile::write(std::map<std::string, int>{{"x", 1}}, file);
  EXPECT_EQ(permissionsOf(temp / "a"), 0700u);
  EXPECT_EQ(permissionsOf(temp / "a/b"), 0700u);
  EXPECT_EQ(permissionsOf(temp / "a/b/c"), 0700u);
  EXPECT_EQ(permissionsOf(file), 0600u);

  fs::permissions(file, fs::perms(0644));
  fs::permissions(temp / "a/b/c", fs::perms(0755));
  JSONFile::write(std::map<std::string, int>{{"x", 2}}, file);
  EXPECT_EQ(permissionsOf(file), 0600u);
  EXPECT_EQ(permissionsOf(temp / "a/b/c"), 0700u);
  EXPECT_EQ(namesIn(temp / "a/b/c"), std::vector<std::string>{"doc.json"});
}

TEST(JSONFile, ReadGivesAbsentForEveryKindOfBadDocument) {
  TempFolder temp;
  fs::path file = temp / "entries.json";
  EXPECT_FALSE(JSONFile::read<std::vector<Entry>>(file));  // missing
  const char* bad[] = {
      "",                                                   // empty file
      "[{\"name\": \"a\", \"date\": \"2026-03-01T09:05:07.042Z\"}",  // cut short
      "{}",                                                 // wrong shape
      "[{}]",                                               // required members missing
      "[{\"name\": \"a\", \"date\": \"2026-03-01 09:05:07\"}]",    // another date form
      "[{\"name\": \"a\", \"date\": 1772355907}]",          // a number for a date
      "[{\"name\": \"\xFF\", \"date\": \"2026-03-01T09:05:07Z\"}]",  // not UTF-8
  };
  for (const char* bytes : bad) {
    put(file, bytes);
    EXPECT_FALSE(JSONFile::read<std::vector<Entry>>(file)) << bytes;
  }
  put(file, "[{\"name\": \"a\", \"date\": \"2026-03-01T09:05:07Z\", \"extra\": 1}]");
  auto read = JSONFile::read<std::vector<Entry>>(file);
  ASSERT_TRUE(read);
  EXPECT_EQ((*read)[0].date, Date(std::chrono::seconds(1772355907)));
}

TEST(JSONFile, UnreadableDocumentIsSetAsideInsteadOfBeingOverwritten) {
  TempFolder temp;
  fs::path file = temp / "history.json";
  put(file, "[{\"name\": \"precious\", \"date\": \"yesterday\"}]");
  EXPECT_FALSE(JSONFile::readOrSetAside<std::vector<Entry>>(file, kSavedAt));
  fs::path aside = temp / "history.json.corrupt-20260301T090507Z";
  EXPECT_EQ(readText(aside), "[{\"name\": \"precious\", \"date\": \"yesterday\"}]");
  EXPECT_FALSE(fs::exists(file));

  // The store starts empty and writes; a second bad document the same second keeps the first.
  JSONFile::write(std::vector<Entry>{}, file);
  put(file, "garbage");
  EXPECT_FALSE(JSONFile::readOrSetAside<std::vector<Entry>>(file, kSavedAt));
  EXPECT_EQ(readText(temp / "history.json.corrupt-20260301T090507Z-2"), "garbage");
  EXPECT_EQ(readText(aside), "[{\"name\": \"precious\", \"date\": \"yesterday\"}]");

  // A missing or readable document stays where it is.
  EXPECT_FALSE(JSONFile::readOrSetAside<std::vector<Entry>>(file, kSavedAt));
  JSONFile::write(std::vector<Entry>{{"ok", kSavedAt}}, file);
  EXPECT_EQ(JSONFile::readOrSetAside<std::vector<Entry>>(file, kSavedAt), (std::vector<Entry>{{"ok", kSavedAt}}));
  EXPECT_EQ(namesIn(temp.path()), (std::vector<std::string>{"history.json", "history.json.corrupt-20260301T090507Z",
                                                            "history.json.corrupt-20260301T090507Z-2"}));

  // Only documents are moved aside, never a folder standing at the name.
  fs::create_directory(temp / "days.json");
  EXPECT_FALSE(JSONFile::readOrSetAside<std::vector<Entry>>(temp / "days.json", kSavedAt));
  EXPECT_TRUE(fs::is_directory(temp / "days.json"));
}

TEST(JSONFile, ReadingTellsBadContentFromFailedReadsAndOddFiles) {
  TempFolder temp;
  fs::path file = temp / "doc.json";
  using Status = JSONFile::ReadStatus;
  struct Case {
    const char* name;
    std::function<void()> make;
    Status status;
    int error = 0;
  };
  const std::vector<Case> cases = {
      {"missing", [] {}, Status::missing},
      {"a dangling link", [&] { fs::create_symlink(temp / "nowhere", file); }, Status::missing},
      {"not JSON", [&] { put(file, "[1, "); }, Status::unreadable},
      {"exactly at the limit", [&] { put(file, "[1]" + std::string(13, ' ')); }, Status::ok},
      {"one byte over the limit", [&] { put(file, "[1]" + std::string(14, ' ')); }, Status::unreadable},
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, Status::notAFile},
      {"a folder", [&] { fs::create_directory(file); }, Status::notAFile},
      {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); }, Status::notAFile},
      {"a link loop", [&] { fs::create_symlink(file, file); }, Status::notAFile},
  };
  for (const Case& c : cases) {
    fs::remove_all(file);
    c.make();
    testing::HangGuard hang(30);
    JSONFile::Document document = JSONFile::readDocument(file, 16);
    EXPECT_EQ(document.status, c.status) << c.name;
  }
  fs::remove_all(file);
  put(file, "[1]");
  EXPECT_EQ(JSONFile::readDocument(file / "below.json").status, Status::missing) << "a file where a folder should be";
  {
    testing::NoFreeDescriptors exhausted;
    JSONFile::Document document = JSONFile::readDocument(file);
    EXPECT_EQ(document.status, Status::readFailed);
    EXPECT_EQ(document.error, EMFILE);
  }
  fs::permissions(file, fs::perms::none);
  {
    testing::AsUnprivilegedUser unprivileged;
    if (!testing::accessIsDenied(file)) GTEST_SKIP() << "file permissions cannot be made to refuse a read here";
    JSONFile::Document document = JSONFile::readDocument(file);
    EXPECT_EQ(document.status, Status::readFailed);
    EXPECT_EQ(document.error, EACCES);
    EXPECT_FALSE(JSONFile::readOrSetAside<std::vector<int>>(file, kSavedAt));
  }
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"doc.json"}) << "a file that failed to read stays";
}

TEST(JSONFile, SetAsideCopiesArePrivateAndOddFilesAreNeverMoved) {
  TempFolder temp;
  fs::path file = temp / "days.json";
  put(file, "not json");
  fs::permissions(file, fs::perms(0644));
  EXPECT_FALSE(JSONFile::readOrSetAside<std::vector<int>>(file, kSavedAt));
  fs::path aside = temp / "days.json.corrupt-20260301T090507Z";
  EXPECT_EQ(readText(aside), "not json");
  EXPECT_EQ(permissionsOf(aside), 0600u);

  ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0);
  testing::HangGuard hang(30);
  EXPECT_FALSE(JSONFile::readOrSetAside<std::vector<int>>(file, kSavedAt));
  EXPECT_FALSE(JSONFile::setAside(file, kSavedAt));
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file)));
}

TEST(JSONFile, ADocumentOverTheLimitIsNotWritten) {
  TempFolder temp;
  fs::path file = temp / "defaults.json";
  JSONFile::write(std::map<std::string, std::string>{{"kept", "yes"}}, file);
  std::map<std::string, std::string> huge = {{"big", std::string(JSONFile::maxDocumentBytes, 'x')}};
  EXPECT_THROW(JSONFile::write(huge, file), Error);
  EXPECT_EQ((JSONFile::read<std::map<std::string, std::string>>(file)), (std::map<std::string, std::string>{{"kept", "yes"}}));
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"defaults.json"});
}

TEST(JSONFile, FailedReplacementLeavesTargetAndNoTemporaryFile) {
  TempFolder temp;
  // A target that is a non-empty folder cannot be replaced by a file.
  fs::create_directories(temp / "doc.json/inside");
  EXPECT_THROW(JSONFile::write(std::vector<int>{1}, temp / "doc.json"), Error);
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"doc.json"});
  EXPECT_TRUE(fs::is_directory(temp / "doc.json/inside"));

  // A folder that cannot be created (a file stands in its way) fails before anything else.
  put(temp / "blocker", "x");
  try {
    JSONFile::write(std::vector<int>{1}, temp / "blocker/doc.json");
    ADD_FAILURE() << "expected a failure";
  } catch (const Error& error) {
    ASSERT_TRUE(error.platformCode());
    EXPECT_EQ(error.platformCode()->domain, "POSIX");
    EXPECT_EQ(error.platformCode()->code, ENOTDIR);
  }
}

TEST(JSONFile, TextThatIsNotUtf8FailsToEncodeWithoutTouchingTheTarget) {
  TempFolder temp;
  fs::path file = temp / "doc.json";
  JSONFile::write(std::vector<std::string>{"old"}, file);
  EXPECT_THROW(JSONFile::write(std::vector<std::string>{"\xFF"}, file), EncodingError);
  EXPECT_EQ(JSONFile::read<std::vector<std::string>>(file), std::vector<std::string>{"old"});
  EXPECT_EQ(namesIn(temp.path()), std::vector<std::string>{"doc.json"});
}

TEST(JSONFile, NextWriteRemovesLeftoversOfThatDocumentOnly) {
  TempFolder temp;
  std::string leftover = ".doc.json." + Uuid::random().toString() + ".tmp";
  std::string otherDocument = ".other.json." + Uuid::random().toString() + ".tmp";
  put(temp / leftover, "{\"half");
  put(temp / otherDocument, "x");
  put(temp / ".doc.json.not-a-uuid.tmp", "x");
  JSONFile::write(std::vector<int>{1}, temp / "doc.json");
  EXPECT_EQ(namesIn(temp.path()),
            (std::vector<std::string>{".doc.json.not-a-uuid.tmp", otherDocument, "doc.json"}));
}

TEST(JSONFile, LeftoversAreKeptWhileAnotherWriterWorksInTheFolder) {
  TempFolder temp;
  std::string inFlight = ".doc.json." + Uuid::random().toString() + ".tmp";
  put(temp / inFlight, "{\"half");
  // Another writer (here: this test) holds the folder's shared lock between creating its
  // temporary file and renaming it.
  int folder = ::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  ASSERT_EQ(::flock(folder, LOCK_SH), 0);
  JSONFile::write(std::vector<int>{1}, temp / "doc.json");
  EXPECT_TRUE(fs::exists(temp / inFlight));
  ::close(folder);
  JSONFile::write(std::vector<int>{2}, temp / "doc.json");
  EXPECT_FALSE(fs::exists(temp / inFlight));
}

// A child process rewrites a document in a loop and reports each completed write through a
// pipe; it is killed with SIGKILL at a random moment. The document must always parse and hold
// at least the last reported generation (and at most the one in flight). `file` is the name
// written to, `document` the file it stands for (the same, or where a link at `file` leads).
void survivesWriterKilledAtRandomPoints(const fs::path& file, const fs::path& document) {
  const fs::path folder = document.parent_path();
  const std::string name = document.filename().string();
  const std::string padding(48 * 1024, 'x');
  JSONFile::writeDocument({{"generation", 0}, {"padding", padding}}, file);

  auto temporaryFiles = [&] {
    std::vector<std::string> names = namesIn(folder);
    std::erase(names, name);
    return names;
  };

  std::mt19937 random(20261214);
  std::int64_t lastCompleted = 0;
  int killedMidWrite = 0;
  std::int64_t minimumProgress = 0;
  constexpr int kRounds = 60;
  for (int round = 0; round < kRounds; ++round) {
    // A file a writer killed in an earlier round left; the child removes it at its first write.
    std::vector<std::string> leftBefore = temporaryFiles();
    auto ownTemporaryFile = [&] {
      for (const std::string& name : temporaryFiles()) {
        if (std::find(leftBefore.begin(), leftBefore.end(), name) == leftBefore.end()) return true;
      }
      return false;
    };
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    std::int64_t start = lastCompleted;
    // A failed assertion ends the test early: the writer, stopped or not, must not outlive it.
    struct Reaper {
      pid_t pid;
      bool reaped = false;
      ~Reaper() {
        if (pid > 0 && !reaped) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, nullptr, 0);
        }
      }
    };
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(channel[0]);
      for (std::int64_t generation = start + 1;; ++generation) {
        try {
          JSONFile::writeDocument({{"generation", generation}, {"padding", padding}}, file);
        } catch (...) {
          ::_exit(3);
        }
        if (::write(channel[1], &generation, sizeof generation) != sizeof generation) ::_exit(4);
      }
    }
    ::close(channel[1]);
    Reaper reaper{child};
    // A random kill point: after a random number of completed writes (0 to 3, so the test
    // makes progress at any machine speed), then a random moment within the next writes.
    int completions = std::uniform_int_distribution<int>(0, 3)(random);
    for (int k = 0; k < completions; ++k) {
      std::int64_t generation = 0;
      ASSERT_EQ(::read(channel[0], &generation, sizeof generation), static_cast<ssize_t>(sizeof generation));
      lastCompleted = generation;
      ++minimumProgress;
    }
    auto randomPause = [&] {
      timespec pause{0, static_cast<long>(std::uniform_int_distribution<int>(0, 3000)(random)) * 1000};
      ::nanosleep(&pause, nullptr);
    };
    randomPause();
    // Where a blind kill lands depends on the machine's speed and load: on a busy machine every
    // one may fall outside the short stretch in which the temporary file exists. So every
    // other round stops the writer at random moments until one finds it inside a write, and
    // kills it there.
    if (round % 2 == 1) {
      bool caught = false;
      for (int look = 0; look < 10000 && !caught; ++look) {
        ASSERT_EQ(::kill(child, SIGSTOP), 0);
        int stopped = 0;
        ASSERT_EQ(::waitpid(child, &stopped, WUNTRACED), child);
        ASSERT_TRUE(WIFSTOPPED(stopped)) << "the writer stopped by itself: " << stopped;
        caught = ownTemporaryFile();
        if (!caught) {
          ASSERT_EQ(::kill(child, SIGCONT), 0);
          // Short looks: where writing costs no time (tmpfs) the file exists only briefly.
          timespec look{0, static_cast<long>(std::uniform_int_distribution<int>(0, 300)(random)) * 1000};
          ::nanosleep(&look, nullptr);
        }
      }
      ASSERT_TRUE(caught) << "round " << round << ": the writer was never found inside a write";
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    reaper.reaped = true;
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    std::int64_t reported = 0;
    while (::read(channel[0], &reported, sizeof reported) == sizeof reported) lastCompleted = reported;
    ::close(channel[0]);

    JSONFile::Document read = JSONFile::readDocument(file);
    ASSERT_EQ(read.status, JSONFile::ReadStatus::ok) << "round " << round;
    std::int64_t stored = read.value.at("generation").get<std::int64_t>();
    EXPECT_GE(stored, lastCompleted) << "round " << round;
    EXPECT_LE(stored, lastCompleted + 1) << "round " << round;
    EXPECT_EQ(read.value.at("padding"), padding);
    EXPECT_EQ(permissionsOf(document), 0600u);
    EXPECT_LE(temporaryFiles().size(), 1u) << "more than the one temporary file in flight";
    if (ownTemporaryFile()) ++killedMidWrite;
    lastCompleted = stored;
  }
  // The kill points must have hit both: kills in the middle of a write, and completed writes.
  EXPECT_GE(killedMidWrite, kRounds / 2);
  EXPECT_GE(lastCompleted, minimumProgress);

  // Whatever temporary files the kills left, the next write removes them.
  JSONFile::writeDocument({{"generation", -1}}, file);
  EXPECT_EQ(namesIn(folder), std::vector<std::string>{name});
}

TEST(JSONFile, SurvivesWriterKilledAtRandomPoints) {
  TempFolder temp;
  survivesWriterKilledAtRandomPoints(temp / "doc.json", temp / "doc.json");
}

TEST(JSONFile, SurvivesWriterKilledAtRandomPointsThroughALink) {
  TempFolder temp;
  fs::create_directories(temp / "own");
  fs::create_directories(temp / "dotfiles");
  fs::create_symlink("../dotfiles/real.json", temp / "own" / "doc.json");
  survivesWriterKilledAtRandomPoints(temp / "own" / "doc.json", temp / "dotfiles" / "real.json");
  EXPECT_EQ(fs::read_symlink(temp / "own" / "doc.json"), "../dotfiles/real.json") << "the link stays through every kill";
  EXPECT_EQ(namesIn(temp / "own"), std::vector<std::string>{"doc.json"});
}

// A document's name that is a link stands for where it leads: read, written, set aside and
// removed there, the link kept, and the user's folder left with its own mode.
TEST(JSONFile, ALinkedDocumentIsWrittenSetAsideAndRemovedWhereTheLinkLeads) {
  TempFolder temp;
  const fs::path own = temp / "own";
  const fs::path dotfiles = temp / "dotfiles";
  fs::create_directories(own);
  fs::create_directories(dotfiles);
  fs::permissions(dotfiles, fs::perms(0755));
  fs::permissions(own, fs::perms(0755));
  const fs::path name = own / "doc.json";
  const fs::path real = dotfiles / "real.json";
  fs::create_symlink("../dotfiles/real.json", name);

  EXPECT_EQ(JSONFile::linkTarget(own / "plain.json"), own / "plain.json");
  EXPECT_EQ(JSONFile::linkTarget(name), own / "../dotfiles/real.json");
  fs::create_symlink(name, own / "second.json");
  EXPECT_EQ(JSONFile::linkTarget(own / "second.json"), own / "../dotfiles/real.json") << "through a chain";
  fs::create_symlink("loop.json", own / "loop.json");
  EXPECT_FALSE(JSONFile::linkTarget(own / "loop.json"));
  EXPECT_THROW(JSONFile::writeDocument(nlohmann::json::array(), own / "loop.json"), Error);

  JSONFile::writeDocument({{"x", 1}}, name);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name)));
  EXPECT_EQ((JSONFile::read<std::map<std::string, int>>(real)), (std::map<std::string, int>{{"x", 1}}));
  EXPECT_EQ(permissionsOf(real), 0600u);
  EXPECT_EQ(permissionsOf(dotfiles), 0755u) << "not our folder to narrow";
  EXPECT_EQ(permissionsOf(own), 0700u) << "ours";

  put(real, "{broken");
  std::optional<fs::path> aside = JSONFile::setAside(name, kSavedAt);
  ASSERT_TRUE(aside);
  EXPECT_TRUE(fs::equivalent(aside->parent_path(), dotfiles)) << "set aside beside itself";
  EXPECT_EQ(readText(*aside), "{broken");
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name)));

  JSONFile::writeDocument({{"x", 2}}, name);
  EXPECT_TRUE(JSONFile::removeDocument(name));
  EXPECT_FALSE(fs::exists(real)) << "the document goes";
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(name))) << "the link stays";
  EXPECT_FALSE(JSONFile::removeDocument(name)) << "nothing left to remove";

  // Only the document's own folder is made: a link into a missing folder fails.
  fs::create_symlink("../nowhere/real.json", own / "dangling.json");
  EXPECT_THROW(JSONFile::writeDocument(nlohmann::json::array(), own / "dangling.json"), Error);
  EXPECT_FALSE(fs::exists(temp / "nowhere"));
}

}  // namespace
}  // namespace tovik
