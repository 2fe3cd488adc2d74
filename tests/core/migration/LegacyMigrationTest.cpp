/*
 * Checks the launch-time move from an old name prefix to a new one, for stored defaults, marker
 * files in model folders and a leftover reports folder. Each test fills in-memory defaults or
 * temporary folders, runs one migration step or the whole launch sequence, then compares what is
 * left and, where the step counts, how many items it handled. Two rules recur: data already under
 * the new name wins, and symbolic links are not followed.
 */
#include "core/migration/LegacyMigration.h"

#include <gtest/gtest.h>

#include "tests/support/MemoryDefaults.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testing::MemoryDefaults;
using testing::TempFolder;

constexpr const char* marker = ".tovik-model.json";

TEST(LegacyMigrationTest, DefaultsMoveOnlyWhenTheNewKeyIsFree) {
  MemoryDefaults defaults;
  defaults.stored = {
      {"VodrinSettings", Json{{"mode", "toggle"}}},
      {"VodrinHasCompletedOnboarding", true},
      {"TovikHasCompletedOnboarding", false},
      {"VodrinASRModelID", "old-model"},
      {"TovikMigratedFromVodrin", true},
      {"NSWindow Frame VodrinSettings", "0 0 10 10"},
      {"MyVodrinKey", 1},
      {"vodrinLower", 2},
  };
  // Five entries are handled: the settings are renamed, while the onboarding flag (its new key is
  // taken), the model id, the migrated flag and the window frame are deleted. Deletions count like
  // moves. The last two keys stay because the old word sits mid-key or in lower case.
  EXPECT_EQ(LegacyMigration::migrateDefaults(defaults), 5);
  EXPECT_EQ(defaults.stored, (Defaults::Snapshot{
                                 {"TovikSettings", Json{{"mode", "toggle"}}},
                                 {"TovikHasCompletedOnboarding", false},
                                 {"MyVodrinKey", 1},
                                 {"vodrinLower", 2},
                             }));
  EXPECT_FALSE(defaults.contains("TovikASRModelID")) << "a dropped key is not moved";
  EXPECT_EQ(LegacyMigration::migrateDefaults(defaults), 0);
}

TEST(LegacyMigrationTest, MarkersAreHandledExactlyThreeLevelsDown) {
  TempFolder temp;
  const fs::path root = temp / "Models";
  const fs::path onlyOld = root / "mlx-whisper" / "mlx-community" / "whisper-a";
  const fs::path both = root / "mlx-whisper" / "mlx-community" / "whisper-b";
  testing::writeText(onlyOld / ".vodrin-model.json", "a");
  testing::writeText(both / ".vodrin-model.json", "old");
  testing::writeText(both / marker, "new");
  // These folders lie zero, one, two and four levels below the root, so a scan that also took in
  // one of those depths would raise the count.
  for (const fs::path& elsewhere : {root, root / "mlx-whisper", root / "mlx-whisper" / "x",
                                    root / "mlx-whisper" / "x" / "y" / "z"}) {
    testing::writeText(elsewhere / ".vodrin-model.json", "stay");
  }

  // Both folders count: whisper-a has its marker renamed with its content, while whisper-b keeps
  // the new file and loses the old one.
  EXPECT_EQ(LegacyMigration::migrateModelMarkers(root, marker), 2);
  EXPECT_EQ(testing::readText(onlyOld / marker), "a");
  EXPECT_FALSE(fs::exists(onlyOld / ".vodrin-model.json"));
  EXPECT_EQ(testing::readText(both / marker), "new");
  EXPECT_FALSE(fs::exists(both / ".vodrin-model.json"));
  EXPECT_TRUE(fs::exists(root / ".vodrin-model.json"));
  EXPECT_TRUE(fs::exists(root / "mlx-whisper" / "x" / "y" / "z" / ".vodrin-model.json"));

  // A missing models folder means nothing to do, not an error.
  EXPECT_EQ(LegacyMigration::migrateModelMarkers(temp / "absent", marker), 0);
  EXPECT_EQ(LegacyMigration::migrateModelMarkers(root, "../escape"), 0);
}

TEST(LegacyMigrationTest, LinkedFoldersAreNotFollowed) {
  TempFolder temp;
  TempFolder outside;
  const fs::path root = temp / "Models";
  testing::writeText(outside / "b" / "c" / ".vodrin-model.json", "outside");
  fs::create_directories(root);
  // Seen through the link, the marker lies at a/b/c, exactly the depth that is migrated, so not
  // following links is what keeps the count at zero.
  fs::create_directory_symlink(outside.path(), root / "a");
  EXPECT_EQ(LegacyMigration::migrateModelMarkers(root, marker), 0);
  EXPECT_TRUE(fs::exists(outside / "b" / "c" / ".vodrin-model.json"));
}

TEST(LegacyMigrationTest, RunningTwiceReportsNothingTheSecondTime) {
  TempFolder temp;
  MemoryDefaults defaults;
  defaults.stored = {{"VodrinSettings", Json::object()}, {"TovikMigratedFromVodrin", true}};
  const fs::path models = temp / "Models";
  testing::writeText(models / "mlx-whisper" / "o" / "m" / ".vodrin-model.json", "{}");
  testing::writeText(temp / "tmp" / "VodrinReports" / "report.txt", "r");

  LegacyMigration::Report first = LegacyMigration::runAtLaunch(defaults, models, marker, temp / "tmp");
  // Two defaults (the settings moved, the flag deleted) and one marker. The reports folder is
  // removed as well but does not show in the counts.
  EXPECT_EQ(first, (LegacyMigration::Report{2, 1}));
  EXPECT_EQ(LegacyMigration::logLine(first), "Legacy names migrated: defaults=2 markers=1");
  EXPECT_FALSE(fs::exists(temp / "tmp" / "VodrinReports"));

  LegacyMigration::Report second = LegacyMigration::runAtLaunch(defaults, models, marker, temp / "tmp");
  EXPECT_EQ(second, LegacyMigration::Report{});
  EXPECT_FALSE(second.didSomething());
  EXPECT_FALSE(LegacyMigration::logLine(second));
}

TEST(LegacyMigrationTest, ALinkNamedLikeTheReportsFolderIsRemovedNotFollowed) {
  TempFolder temp;
  TempFolder target;
  testing::writeText(target / "keep.txt", "keep");
  fs::create_directory_symlink(target.path(), temp / "VodrinReports");
  LegacyMigration::removeOldReportsFolder(temp.path());
  // symlink_status looks at the link itself, whereas a plain exists on the path would follow it to
  // the target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp / "VodrinReports")));
  EXPECT_TRUE(fs::exists(target / "keep.txt"));
}

}  // namespace
}  // namespace tovik
