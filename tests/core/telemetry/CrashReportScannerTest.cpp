/*
 * Checks how crash report files are recognised by name, gathered from several folders and ordered
 * by modification time. The tests write small files into a temporary folder with fixed times, then
 * compare the names that the scanner returns. The order in the expected lists is part of the
 * check: newest first, with ties settled by the order of the folders passed in.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>

#include "core/telemetry/CrashReportFile.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

Date at(std::int64_t seconds) { return Date(std::chrono::seconds(seconds)); }

// A report file with its modification time set to whole `seconds` since 1970.
fs::path report(const fs::path& folder, const std::string& name, std::int64_t seconds) {
  fs::path file = folder / name;
  testing::writeText(file, "{}");
  // The first entry is the access time and the second the modification time. The nanoseconds are
  // zero so that the file's date equals at(seconds) exactly. The times must be set after the
  // write, which would otherwise move them to the present.
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  EXPECT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  return file;
}

std::vector<std::string> names(const std::vector<CrashReportFile>& files) {
  std::vector<std::string> found;
  for (const CrashReportFile& file : files) found.push_back(file.fileName());
  return found;
}

TEST(CrashReportScannerTest, RecognisesOnlyTheProgramsOwnReportNames) {
  // The program name must be followed by a separator or by the extension itself, so
  // "TovikLauncher-1.ips" does not pass as a report of "Tovik". Both the name and the extension
  // are case-sensitive.
  const std::pair<const char*, bool> cases[] = {
      {"Tovik-1.ips", true},         {"Tovik_1.ips", true},          {"Tovik.ips", true},
      {"Tovik-2026-12-14-104049.ips", true},
      {"TovikLauncher-1.ips", false}, {"tovik-1.ips", false},        {"Tovik-1.IPS", false},
      {"Tovik-1.ips.txt", false},    {"Tovik", false},               {"Tovik-", false},
      {".ips", false},               {"", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(CrashReportScanner::isTovikReport(name, "Tovik"), expected) << name;
}

TEST(CrashReportScannerTest, DefaultFoldersAreTheStateFoldersReportsAndRetired) {
  TovikPaths::Environment environment{"/home/anna", std::nullopt, "/state"};
  EXPECT_EQ(CrashReportScanner::defaultDirectories(environment),
            (std::vector<fs::path>{"/state/Tovik/DiagnosticReports", "/state/Tovik/DiagnosticReports/Retired"}));
  // Without a state folder the path falls back to .local/state below the home.
  environment.xdgStateHome.reset();
  EXPECT_EQ(CrashReportScanner::defaultDirectories(environment)[0],
            fs::path("/home/anna/.local/state/Tovik/DiagnosticReports"));
}

TEST(CrashReportScannerTest, MergesBothFoldersNewestFirstAndSkipsOtherFiles) {
  TempFolder root;
  fs::path reports = root / "DiagnosticReports";
  fs::path retired = reports / "Retired";
  report(reports, "Tovik-a.ips", 1000);
  report(retired, "Tovik-b.ips", 3000);
  report(reports, "Tovik-c.ips", 2000);
  report(reports, "Other-d.ips", 4000);
  report(reports, "tovik-e.ips", 5000);
  // `retired` lies inside `reports` and is also listed itself. Tovik-b.ips is still expected once,
  // so a search must not descend into subfolders. A missing folder adds nothing and does not stop
  // the search.
  const std::vector<fs::path> folders = {reports, retired, root / "missing"};

  std::vector<CrashReportFile> found = CrashReportScanner::find(folders, "Tovik", std::nullopt, 10);
  // The times are 3000, 2000 and 1000. The files dated 4000 and 5000 are newer, but their names
  // rule them out.
  std::vector<std::string> expected = {"Tovik-b.ips", "Tovik-c.ips", "Tovik-a.ips"};
  EXPECT_EQ(names(found), expected);
  EXPECT_EQ(found.front().date, at(3000));
  EXPECT_EQ(found.front().url, retired / "Tovik-b.ips");
}

TEST(CrashReportScannerTest, SinceIsExclusiveAndLimitCuts) {
  TempFolder root;
  // File i is dated 1000 + i, so the dates run from 1001 to 1007.
  for (int i = 1; i <= 7; ++i) report(root.path(), "Tovik-" + std::to_string(i) + ".ips", 1000 + i);
  const std::vector<fs::path> folders = {root.path()};

  // Tovik-6.ips is dated exactly 1006 and drops out, because a report must be later than `since`.
  EXPECT_EQ(names(CrashReportScanner::find(folders, "Tovik", at(1006), 10)), (std::vector<std::string>{"Tovik-7.ips"}));
  EXPECT_EQ(names(CrashReportScanner::find(folders, "Tovik", at(1005), 10)),
            (std::vector<std::string>{"Tovik-7.ips", "Tovik-6.ips"}));
  EXPECT_TRUE(CrashReportScanner::find(folders, "Tovik", std::nullopt, 0).empty());
  // The limit has to apply after sorting: it keeps the five newest, 7 down to 3, and not the first
  // five met in the folder.
  EXPECT_EQ(names(CrashReportScanner::find(folders, "Tovik", std::nullopt, 5)),
            (std::vector<std::string>{"Tovik-7.ips", "Tovik-6.ips", "Tovik-5.ips", "Tovik-4.ips", "Tovik-3.ips"}));
  EXPECT_TRUE(CrashReportScanner::find({root / "none"}, "Tovik", std::nullopt, 5).empty());
}

TEST(CrashReportScannerTest, EqualDatesKeepFolderOrder) {
  TempFolder root;
  report(root / "first", "Tovik-x.ips", 5000);
  report(root / "second", "Tovik-y.ips", 5000);
  std::vector<CrashReportFile> found = CrashReportScanner::find({root / "first", root / "second"}, "Tovik", std::nullopt, 5);
  EXPECT_EQ(names(found), (std::vector<std::string>{"Tovik-x.ips", "Tovik-y.ips"}));
  // Swapping the folders swaps the result, so the tie is not settled by file name.
  found = CrashReportScanner::find({root / "second", root / "first"}, "Tovik", std::nullopt, 5);
  EXPECT_EQ(names(found), (std::vector<std::string>{"Tovik-y.ips", "Tovik-x.ips"}));
}

}  // namespace
}  // namespace tovik
