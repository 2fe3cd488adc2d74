/*
 * Exercises how a private reports folder is made, accepted and removed on the real file system.
 * prepare() either leaves a folder with mode 0700 or throws an error whose code names the reason,
 * and remove() leaves alone what prepare() refused in these cases. The refusal tests therefore
 * plant something at the path, ask refusal() for the verdict, call remove(), and check that
 * foreign content is unchanged.
 */
#include "core/reporting/ReportsFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/error/ErrorCode.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::permissionsOf;
using testing::readText;
using testing::TempFolder;
using testing::writeText;

// The code prepare() fails with, or "" when it accepted the folder.
std::string refusal(const fs::path& folder) {
  try {
    ReportsFolder::prepare(folder);
    return "";
  } catch (const std::exception& error) {
    return ErrorCode::code(error);
  }
}

TEST(ReportsFolder, IsMadeForTheUserAloneWithItsParents) {
  TempFolder temp;
  const fs::path folder = temp / "cache" / "app.tovik.mac" / "Reports";
  ReportsFolder::prepare(folder);
  EXPECT_TRUE(fs::is_directory(folder));
  // With a umask of 022 a plain mkdir would give 0755, so the mode cannot be left to the default,
  // neither here nor for the parent made on the way.
  EXPECT_EQ(permissionsOf(folder), 0700u);
  EXPECT_EQ(permissionsOf(folder.parent_path()), 0700u);
  // An existing private folder is accepted as it is, contents kept.
  writeText(folder / "kept.zip", "z");
  ReportsFolder::prepare(folder);
  EXPECT_EQ(readText(folder / "kept.zip"), "z");
}

TEST(ReportsFolder, AnythingButOurPrivateFolderIsRefusedAndLeftAlone) {
  TempFolder temp;
  const fs::path elsewhere = temp / "elsewhere";
  // The link target is made a private folder of the same user, so a refusal must come from the
  // link and not from the target's mode or owner.
  fs::create_directories(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);
  writeText(elsewhere / "theirs.txt", "theirs");

  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; the
    // link target reaches them as the second argument.
    void (*plant)(const fs::path& place, const fs::path& elsewhere);
    const char* code;
  };
  const Case cases[] = {
      {"a link to a folder", [](const fs::path& place, const fs::path& target) { fs::create_directory_symlink(target, place); },
       "ReportsFolderError.notAFolder"},
      {"a dangling link", [](const fs::path& place, const fs::path& target) { fs::create_symlink(target / "none", place); },
       "ReportsFolderError.notAFolder"},
      {"a file", [](const fs::path& place, const fs::path&) { writeText(place, "file"); }, "ReportsFolderError.notAFolder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path place = temp / (std::string("Tovik Reports ") + c.name);
    c.plant(place, elsewhere);
    // symlink_status does not follow links. With status, the dangling link would read as not found
    // both before and after, and its removal would go unnoticed.
    const auto before = fs::symlink_status(place).type();
    EXPECT_EQ(refusal(place), c.code);
    // Called on a refused place on purpose: removal has to judge the path itself and not rely on
    // an earlier successful prepare().
    ReportsFolder::remove(place);
    EXPECT_EQ(fs::symlink_status(place).type(), before) << "what is not ours stays";
    EXPECT_EQ(readText(elsewhere / "theirs.txt"), "theirs");
  }
}

// A folder of the user's own that others may enter (made by hand, or by a tool with the usual
// umask) is narrowed to the user alone and used, with what it holds; a link to such a folder is
// still refused and keeps its target's mode.
TEST(ReportsFolder, OurOwnFolderOpenToOthersIsNarrowedToUsAndUsed) {
  for (const unsigned mode : {0755u, 0703u, 0777u, 01777u}) {
    SCOPED_TRACE(mode);
    TempFolder temp;
    const fs::path folder = temp / "Tovik Reports";
    fs::create_directory(folder);
    // The umask cuts down the mode of a newly made folder but not that of chmod, so the exact bits
    // are set in a second step.
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    writeText(folder / "kept.zip", "z");
    EXPECT_EQ(refusal(folder), "");
    // The result is exactly 0700 for each starting mode, so with 01777 the sticky bit goes too.
    EXPECT_EQ(permissionsOf(folder), 0700u);
    EXPECT_EQ(readText(folder / "kept.zip"), "z");

    const fs::path linked = temp / "linked";
    fs::create_directory(linked);
    ASSERT_EQ(::chmod(linked.c_str(), mode), 0);
    fs::create_directory_symlink(linked, temp / "Tovik Reports link");
    EXPECT_EQ(refusal(temp / "Tovik Reports link"), "ReportsFolderError.notAFolder");
    // chmod follows links, so the link has to be recognised before a mode is changed; otherwise
    // the target would end up as 0700.
    EXPECT_EQ(permissionsOf(linked), mode & 07777u);
  }
}

TEST(ReportsFolder, AFolderOfAnotherOwnerIsRefusedAndLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root (CI runs as root)";
  TempFolder temp;
  const fs::path place = temp / "Tovik Reports";
  fs::create_directory(place);
  writeText(place / "theirs.zip", "theirs");
  ASSERT_EQ(::chown(place.c_str(), 65534, 65534), 0);
  // With 0700 the mode is already right, so the owner alone decides. With 0755 a wrongly applied
  // narrowing would show, since root is able to carry it out.
  for (const unsigned mode : {0700u, 0755u}) {
    ASSERT_EQ(::chmod(place.c_str(), mode), 0);
    EXPECT_EQ(refusal(place), "ReportsFolderError.otherOwner");
    EXPECT_EQ(permissionsOf(place), mode) << "another user's folder keeps its mode";
    ReportsFolder::remove(place);
    EXPECT_EQ(readText(place / "theirs.zip"), "theirs");
  }
}

TEST(ReportsFolder, RemovalTakesLinksInsideButNotWhatTheyPointTo) {
  TempFolder temp;
  const fs::path folder = temp / "Tovik Reports";
  ReportsFolder::prepare(folder);
  writeText(temp / "outside" / "keep.txt", "keep");
  writeText(folder / "Tovik-report-1.zip", "zip");
  fs::create_symlink(temp / "outside" / "keep.txt", folder / "file-link");
  fs::create_directory_symlink(temp / "outside", folder / "folder-link");
  fs::create_directories(folder / "inner");
  // The link one level down checks that the recursion treats nested links like those at the top.
  fs::create_directory_symlink(temp / "outside", folder / "inner" / "deeper-link");

  ReportsFolder::remove(folder);
  EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
  EXPECT_EQ(readText(temp / "outside" / "keep.txt"), "keep");
  // A missing folder is no error.
  ReportsFolder::remove(folder);
}

}  // namespace
}  // namespace tovik
