// The problem report written as a folder and packed by libzip, read back through libzip.
#include <gtest/gtest.h>

#include "core/reporting/DiagnosticsReport.h"
#include "platform/archive/LibzipPacker.h"
#include "tests/platform/archive/ZipReading.h"
#include "tests/support/Dates.h"
#include "tests/support/TempFolder.h"

namespace tovik {
namespace {

using testing::TempFolder;
namespace fs = std::filesystem;

using tovik::testing::at;

// Each test gets its own temporary folder, and the reports folder inside it does not exist until a
// test or writeZip creates it.
class DiagnosticsArchiveTest : public ::testing::Test {
 protected:
  TempFolder temp;
  LibzipPacker packer;
  fs::path folder() const { return temp / "Tovik Reports"; }
  // The creation time is fixed because the archive's name is built from it, which lets the tests
  // spell out whole file names.
  DiagnosticsReport report() const {
    DiagnosticsReport report;
    report.createdAt = at("2026-12-13T11:12:01Z");
    return report;
  }
};

TEST_F(DiagnosticsArchiveTest, MinimalReportHoldsTheSummaryAndAnEmptyLog) {
  const DiagnosticsReport minimal = report();
  const std::string summary = minimal.summaryText("a", "b", "c", "—");
  // The name carries local time in the given zone: 11:12:01Z is 14:12:01 in Moscow, hence 141201.
  // The tests that pass UTC expect 111201.
  fs::path archive = minimal.writeZip(folder(), summary, packer, "Europe/Moscow");
  EXPECT_EQ(archive, folder() / "Tovik-report-2026-12-13-141201.zip");
  EXPECT_FALSE(fs::exists(folder() / "Tovik-report-2026-12-13-141201")) << "the report folder goes once packed";
  EXPECT_EQ(testing::permissionsOf(archive), 0600u);
  EXPECT_EQ(testing::permissionsOf(folder()), 0700u);

  std::map<std::string, testing::ZipEntry> entries = testing::readZip(archive);
  std::vector<std::string> names;
  for (const auto& [name, entry] : entries) names.push_back(name);
  // The map sorts by name, so the folder's own entry, a prefix of the other two, comes first.
  EXPECT_EQ(names, (std::vector<std::string>{"Tovik-report-2026-12-13-141201/",
                                             "Tovik-report-2026-12-13-141201/report.txt",
                                             "Tovik-report-2026-12-13-141201/tovik.log"}));
  EXPECT_EQ(entries["Tovik-report-2026-12-13-141201/report.txt"].bytes, summary);
  // With no log lines the log file is still packed, holding a single line break.
  EXPECT_EQ(entries["Tovik-report-2026-12-13-141201/tovik.log"].bytes, "\n");
  EXPECT_EQ(entries["Tovik-report-2026-12-13-141201/report.txt"].mode, 0600u);
  EXPECT_EQ(entries["Tovik-report-2026-12-13-141201/"].mode, 0700u);
}

TEST_F(DiagnosticsArchiveTest, LogLinesAndAttachmentsUnderSafeNames) {
  DiagnosticsReport full = report();
  full.logLines = {"first", "second ⏎ line"};
  // One attachment per naming hazard. A slash becomes an underscore; a name that is empty, is ".."
  // or matches one of the report's own files gets the prefix "crash-"; a repeated name keeps the
  // later content.
  full.crashReports = {{"Tovik-1.ips", "{\"a\":1}"}, {"odd/name.ips", "slash"}, {"report.txt", "not the summary"},
                       {"tovik.log", "not the log"},  {"..", "dots"},           {"", "empty"},
                       {"Tovik-1.ips", "a later one with the same name wins"}};
  fs::path archive = full.writeZip(folder(), "SUMMARY", packer, "UTC");
  const std::string base = "Tovik-report-2026-12-13-111201/";
  std::map<std::string, testing::ZipEntry> entries = testing::readZip(archive);
  const std::map<std::string, std::string> expected = {
      {base + "report.txt", "SUMMARY"},
      {base + "tovik.log", "first\nsecond ⏎ line\n"},
      {base + "Tovik-1.ips", "a later one with the same name wins"},
      {base + "odd_name.ips", "slash"},
      {base + "crash-report.txt", "not the summary"},
      {base + "crash-tovik.log", "not the log"},
      {base + "crash-..", "dots"},
      {base + "crash-", "empty"},
  };
  // One more for the folder entry. Seven attachments leave six files because two share a name, so
  // with report.txt and tovik.log there are eight files and nine entries.
  EXPECT_EQ(entries.size(), expected.size() + 1);
  for (const auto& [name, bytes] : expected) {
    // Checked first because operator[] would insert an empty entry for a missing name.
    ASSERT_TRUE(entries.count(name)) << name;
    EXPECT_EQ(entries[name].bytes, bytes) << name;
    EXPECT_EQ(entries[name].mode, 0600u) << name;
  }
}

TEST_F(DiagnosticsArchiveTest, ASecondReportInTheSameSecondReplacesTheFirst) {
  DiagnosticsReport first = report();
  first.writeZip(folder(), "first", packer, "UTC");
  DiagnosticsReport second = report();
  // The name only resolves whole seconds, so a report 400 ms later still maps to 111201 and has to
  // overwrite the first archive.
  second.createdAt += std::chrono::milliseconds(400);
  fs::path archive = second.writeZip(folder(), "second", packer, "UTC");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 1);
  EXPECT_EQ(testing::readZip(archive)["Tovik-report-2026-12-13-111201/report.txt"].bytes, "second");
}

TEST_F(DiagnosticsArchiveTest, AFileWhereTheFolderShouldBeIsAnError) {
  // A regular file now occupies the path of the reports folder. The write must throw and leave
  // that file's content as it was.
  testing::writeText(folder(), "in the way");
  EXPECT_THROW(report().writeZip(folder(), "s", packer, "UTC"), std::filesystem::filesystem_error);
  EXPECT_EQ(testing::readText(folder()), "in the way");
}

TEST_F(DiagnosticsArchiveTest, PackingAMissingFolderFailsAndLeavesNoArchive) {
  EXPECT_ANY_THROW(packer.pack(temp / "missing", temp / "out.zip"));
  EXPECT_FALSE(fs::exists(temp / "out.zip"));
}

}  // namespace
}  // namespace tovik
