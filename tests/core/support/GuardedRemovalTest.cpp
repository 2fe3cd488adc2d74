// The one guarded removal: links are removed and never followed, a folder to empty must be a
// real folder of its expected name, and a broken environment removes nothing.
#include "core/support/GuardedRemoval.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Parent folders are made first because ofstream does not create them. The stream is a temporary,
// so the file is flushed and closed by the end of the statement.
void touch(const fs::path& file, const std::string& text = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// Shared tree for the tests: the cache folder starts with exactly four entries, namely a file, a
// folder with a file in it, a link to a folder and a link to a file. Both links lead to the
// outside folder, whose keep.txt shows whether a removal went through a link.
class GuardedRemovalTest : public ::testing::Test {
 protected:
  // Must stay the first member, because those below build their paths from it while they are
  // initialised.
  TempFolder temp;
  TovikPaths::Environment environment{.home = (temp / "home").string()};
  fs::path caches = temp / "cache" / "app.tovik.mac";
  fs::path outside = temp / "outside";

  void SetUp() override {
    touch(caches / "a.bin");
    touch(caches / "nested" / "b.bin");
    touch(outside / "keep.txt");
    fs::create_directory_symlink(outside, caches / "link-to-outside");
    fs::create_symlink(outside / "keep.txt", caches / "file-link");
  }
};

TEST_F(GuardedRemovalTest, EmptyingRemovesEveryEntryAndLinksButNotWhatTheyPointAt) {
  // The count is of top-level entries: nested counts once, and the b.bin inside it adds nothing.
  EXPECT_EQ(GuardedRemoval::emptyFolder(caches, "app.tovik.mac", environment), 4);
  EXPECT_TRUE(fs::is_directory(caches)) << "the folder itself stays";
  EXPECT_TRUE(fs::is_empty(caches));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST_F(GuardedRemovalTest, RefusesEveryUnsafeRequest) {
  const fs::path linked = temp / "cache" / "linked";
  // This link leads to the cache folder itself, so following it would delete a.bin, which is
  // checked after each case.
  fs::create_directory_symlink(caches, linked);
  struct Case {
    const char* what;
    fs::path folder;
    std::string name;
    TovikPaths::Environment environment;
    bool refusesEntry = true;  // a link, as an entry, is itself removed (its target stays)
  };
  const std::string home = *environment.home;
  // The path with .. leads to the real folder and ends in the right name, so the path is judged as
  // written and not as resolved. The HOME rows pass a correct folder and name, which leaves the
  // environment as the one reason to refuse; // is another spelling of the root.
  const Case cases[] = {
      {"a link named as the folder", linked, "linked", environment, false},
      {"another name", caches, "app.tovik.other", environment},
      {"a relative path", fs::relative(caches, fs::current_path()), "app.tovik.mac", environment},
      {"a path with ..", caches / ".." / "app.tovik.mac", "app.tovik.mac", environment},
      {"HOME unset", caches, "app.tovik.mac", TovikPaths::Environment{}},
      {"HOME empty", caches, "app.tovik.mac", TovikPaths::Environment{.home = ""}},
      {"HOME /", caches, "app.tovik.mac", TovikPaths::Environment{.home = "/"}},
      {"HOME //", caches, "app.tovik.mac", TovikPaths::Environment{.home = "//"}},
      {"the root", "/", "", environment},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GuardedRemoval::emptyFolder(c.folder, c.name, c.environment), 0) << c.what;
    // The link row is left out because removeEntry would take the link away, and the removeFiles
    // check after the loop needs it in place to test a linked root.
    if (c.refusesEntry) {
      EXPECT_EQ(GuardedRemoval::removeEntry(c.folder, c.name, c.environment), 0) << c.what;
    }
    EXPECT_TRUE(fs::exists(caches / "a.bin")) << c.what;
    EXPECT_TRUE(fs::exists(caches / "nested" / "b.bin")) << c.what;
  }
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  EXPECT_EQ(GuardedRemoval::removeFiles(linked, [](const fs::path&) { return true; }, environment), 0)
      << "a linked root is not walked";
  // The predicate accepts every file and the root is a real folder, so the zero has to come from
  // the home check.
  EXPECT_EQ(GuardedRemoval::removeFiles(caches, [](const fs::path&) { return true; }, TovikPaths::Environment{.home = "/"}),
            0);
  EXPECT_TRUE(fs::exists(caches / "a.bin"));
}

TEST_F(GuardedRemovalTest, RemovingFilesWalksWithoutFollowingLinks) {
  touch(caches / "nested" / "model.download");
  touch(outside / "elsewhere.download");
  // Two files carry the extension, but one is reachable only through link-to-outside. The walk
  // enters nested, a real folder, and so removes one file.
  const int removed = GuardedRemoval::removeFiles(
      caches, [](const fs::path& file) { return file.extension() == ".download"; }, environment);
  EXPECT_EQ(removed, 1);
  EXPECT_FALSE(fs::exists(caches / "nested" / "model.download"));
  EXPECT_TRUE(fs::exists(outside / "elsewhere.download")) << "the linked folder is not entered";
  EXPECT_TRUE(fs::exists(caches / "nested" / "b.bin"));
}

TEST_F(GuardedRemovalTest, RemovingAnEntryTakesALinkNotItsTarget) {
  // The link counts as one removal, and keep.txt behind it must survive.
  EXPECT_EQ(GuardedRemoval::removeEntry(caches / "link-to-outside", "link-to-outside", environment), 1);
  EXPECT_FALSE(fs::exists(fs::symlink_status(caches / "link-to-outside")));
  EXPECT_TRUE(fs::exists(outside / "keep.txt"));
  // A real folder goes together with its contents and still counts as one. An absent entry gives
  // zero, not an error.
  EXPECT_EQ(GuardedRemoval::removeEntry(caches / "nested", "nested", environment), 1);
  EXPECT_FALSE(fs::exists(caches / "nested"));
  EXPECT_EQ(GuardedRemoval::removeEntry(caches / "missing", "missing", environment), 0);
}

TEST_F(GuardedRemovalTest, RemovingAnEntryCanSayWhyItStayed) {
  // Starts with an unrelated error, so that the success below proves the call clears it.
  std::error_code why = std::make_error_code(std::errc::io_error);
  EXPECT_EQ(GuardedRemoval::removeEntry(caches / "a.bin", "a.bin", environment, why), 1);
  EXPECT_FALSE(why) << "nothing stopped it";
  EXPECT_EQ(GuardedRemoval::removeEntry(caches / "nested", "other-name", environment, why), 0);
  EXPECT_EQ(why, std::errc::operation_not_permitted) << "the guard refused";
  EXPECT_TRUE(fs::exists(caches / "nested"));
  // Path and name agree this time, so the refusal comes from the home folder being the root.
  TovikPaths::Environment root{.home = "/"};
  EXPECT_EQ(GuardedRemoval::removeEntry(caches / "nested", "nested", root, why), 0);
  EXPECT_EQ(why, std::errc::operation_not_permitted);
  EXPECT_TRUE(fs::exists(caches / "nested"));
}

}  // namespace
}  // namespace tovik
