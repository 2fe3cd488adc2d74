/*
 * Checks that a stored document on disk is not lost when it cannot be read at first. The calls go
 * from load to prepareWrite to write, and the last two return a value when they fail and nothing
 * when they succeed. What load finds decides what prepareWrite must do: read again and hand the
 * content to the merge callback, set bad content aside, or refuse. The fixture gives the tests a
 * private folder, a virtual clock and a record of logged lines.
 */
#include "core/support/StoredDocument.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "tests/support/FileFaults.h"
#include "tests/support/TempFolder.h"

namespace tovik::JSONFile {
namespace {

using tovik::testing::TempFolder;
namespace fs = std::filesystem;

class StoredDocumentTest : public ::testing::Test {
 protected:
  // Stays above the clock, which is built from it: members are initialised in the order they are
  // declared.
  ManualExecutor executor;
  VirtualClock clock{executor};
  TempFolder temp;
  std::vector<std::string> logged;
  fs::path file() const { return temp / "doc.json"; }
  StoredDocument open() {
    // The log callback keeps a pointer to the fixture, so a document must not outlive the test
    // that opened it.
    return StoredDocument(file(), clock, [this](const std::string& line) { logged.push_back(line); });
  }
  // Matches by prefix, since the rest of the name depends on when the file was set aside.
  std::vector<fs::path> setAside() const { return tovik::testing::filesStartingWith(temp.path(), "doc.json.corrupt-"); }
};

TEST_F(StoredDocumentTest, AFailedReadKeepsTheFileUntilARetrySucceedsAndHandsItToTheMerge) {
  tovik::testing::writeText(file(), R"({"old": 1})");
  fs::permissions(file(), fs::perms::none);
  std::optional<Json> found;
  auto merge = [&](const Json& document) { found = document; };
  StoredDocument document = open();
  {
    tovik::testing::AsUnprivilegedUser unprivileged;
    if (!tovik::testing::accessIsDenied(file())) GTEST_SKIP() << "file permissions cannot be made to refuse a read here";
    EXPECT_FALSE(document.load());
    EXPECT_FALSE(document.isSettled());
    EXPECT_TRUE(document.prepareWrite(merge).has_value());
    // The second failing attempt is there for the log check below: load and two prepareWrite calls
    // together may add one line.
    EXPECT_TRUE(document.prepareWrite(merge).has_value());
    EXPECT_TRUE(document.write(Json{{"new", 1}}).has_value()) << "no write while the file cannot be read";
    EXPECT_TRUE(document.remove().has_value());
    EXPECT_FALSE(found);
  }
  ASSERT_EQ(logged.size(), 1u) << "a lasting failure is logged once";
  EXPECT_NE(logged[0].find("Permission denied"), std::string::npos) << logged[0];
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
  // Compared as text: the space after the colon shows that the original bytes are still there.
  EXPECT_EQ(tovik::testing::readText(file()), R"({"old": 1})");

  // The clock is not advanced, so this call itself reads the file again. It passes the old content
  // to the merge before any write can replace it.
  ASSERT_FALSE(document.prepareWrite(merge).has_value());
  EXPECT_EQ(found, (Json{{"old", 1}}));
  EXPECT_TRUE(document.isSettled());
  EXPECT_FALSE(document.write(Json{{"old", 1}, {"new", 1}}).has_value());
  EXPECT_EQ(Json::parse(tovik::testing::readText(file())), (Json{{"old", 1}, {"new", 1}}));
  EXPECT_TRUE(setAside().empty());
}

TEST_F(StoredDocumentTest, AnOddFileIsNeverTouchedAndALaterDocumentIsMerged) {
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  // Opening a FIFO for reading can block until a writer appears, hence the guard. The lambda ends
  // this guard's scope while the document lives on.
  StoredDocument document = [&] {
    tovik::testing::HangGuard hang(30);
    return open();
  }();
  {
    tovik::testing::HangGuard hang(30);
    EXPECT_FALSE(document.load());
    int merges = 0;
    EXPECT_TRUE(document.prepareWrite([&](const Json&) { ++merges; }).has_value());
    EXPECT_EQ(merges, 0);
    document.discard();
  }
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(file()))) << "not even the user's clearing removes it";
  EXPECT_EQ(logged.size(), 1u);

  fs::remove(file());
  tovik::testing::writeText(file(), "[1]");
  std::optional<Json> found;
  EXPECT_FALSE(document.prepareWrite([&](const Json& json) { found = json; }).has_value());
  EXPECT_EQ(found, Json::parse("[1]"));
}

TEST_F(StoredDocumentTest, BadContentIsSetAsideOnceBeforeTheFirstWrite) {
  tovik::testing::writeText(file(), "{broken");
  StoredDocument document = open();
  EXPECT_FALSE(document.load());
  // Settled although load gave nothing: the read itself worked and only the content was bad, so
  // there is nothing to wait for.
  EXPECT_TRUE(document.isSettled());
  EXPECT_TRUE(document.write(Json::array()).has_value()) << "a write must be prepared first";
  EXPECT_EQ(tovik::testing::readText(file()), "{broken");

  ASSERT_FALSE(document.prepareWrite({}).has_value());
  ASSERT_EQ(setAside().size(), 1u);
  EXPECT_EQ(tovik::testing::readText(setAside()[0]), "{broken");
  EXPECT_FALSE(document.write(Json::array()).has_value());
  EXPECT_FALSE(document.prepareWrite({}).has_value());
  EXPECT_EQ(setAside().size(), 1u) << "set aside once";
  // The expected name is made canonical because the log gives the resolved path, which differs
  // from temp's own path if the temporary folder is reached through a link.
  EXPECT_EQ(logged, std::vector<std::string>{"Store: " + file().string() +
                                             " held content that could not be read; it is kept as " +
                                             fs::canonical(setAside()[0]).string()})
      << "once, with the name it is kept under";

  // Reported by the store and gone by the time it writes: nothing to keep.
  document.setAsideBeforeWrite();
  fs::remove(file());
  EXPECT_FALSE(document.prepareWrite({}).has_value());
  EXPECT_EQ(setAside().size(), 1u);
}

TEST_F(StoredDocumentTest, DiscardRemovesAnUnreadDocumentAndEndsTheWait) {
  tovik::testing::writeText(file(), "[1]");
  StoredDocument document = open();
  {
    // With no descriptor free the file cannot be opened, which is a failed read and not bad
    // content, so the document stays unsettled.
    tovik::testing::NoFreeDescriptors exhausted;
    EXPECT_FALSE(document.load());
  }
  EXPECT_FALSE(document.isSettled());
  document.discard();
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(document.isSettled());
  int merges = 0;
  // The discarded content must not come back through the merge.
  EXPECT_FALSE(document.prepareWrite([&](const Json&) { ++merges; }).has_value());
  EXPECT_EQ(merges, 0);
}

}  // namespace
}  // namespace tovik::JSONFile
