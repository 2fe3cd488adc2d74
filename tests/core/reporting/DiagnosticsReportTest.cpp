/*
 * Pins down the text and the file names of a problem report. The summary is compared as a whole
 * string, which fixes the headings, the blank lines and the order: description, sections, log line
 * count, crash names. Further tests cover the time stamp in a chosen zone, the renaming of crash
 * attachments, and the text values of report origins, which must convert both ways.
 */
#include "core/reporting/DiagnosticsReport.h"

#include <gtest/gtest.h>

#include "core/reporting/ProblemReportOrigin.h"
#include "tests/support/Dates.h"

namespace tovik {
namespace {

using tovik::testing::at;

std::string summary(const DiagnosticsReport& report) {
  return report.summaryText("Что случилось", "Журнал Tovik", "Отчёты о сбоях", "—");
}

TEST(DiagnosticsReportTest, MinimalSummaryByteForByte) {
  DiagnosticsReport report;
  // The .987 fraction is cut off, not rounded, so the title shows 11:12:01Z.
  report.createdAt = at("2026-12-13T11:12:01.987Z");
  EXPECT_EQ(summary(report),
            "Tovik problem report · 2026-12-13T11:12:01Z\n"
            "\n"
            "## Что случилось\n"
            "—\n"
            "\n"
            "## Журнал Tovik\n"
            "0 lines → tovik.log\n"
            "\n"
            "## Отчёты о сбоях\n"
            "—\n");
}

TEST(DiagnosticsReportTest, FullSummary) {
  DiagnosticsReport report;
  report.createdAt = at("2026-12-13T11:12:01Z");
  // Spaces, tabs and newlines at both ends are trimmed, while the line break between the two
  // sentences is kept.
  report.userDescription = " \n\tТекст пропал.\nДважды.  \n";
  report.sections = {{"Система", {{"ОС", "Debian 12"}, {"Память", "16 ГБ"}}}, {"Пусто", {}}};
  report.logLines = {"a", "b", "c"};
  report.crashReports = {{"Tovik-1.ips", "{}"}, {"odd/name.ips", "{}"}};
  // An empty section keeps its heading but gets no placeholder, unlike an empty description or
  // crash list. Crash names are listed as given, slash included.
  EXPECT_EQ(summary(report),
            "Tovik problem report · 2026-12-13T11:12:01Z\n"
            "\n"
            "## Что случилось\n"
            "Текст пропал.\nДважды.\n"
            "\n"
            "## Система\n"
            "ОС: Debian 12\n"
            "Память: 16 ГБ\n"
            "\n"
            "## Пусто\n"
            "\n"
            "## Журнал Tovik\n"
            "3 lines → tovik.log\n"
            "\n"
            "## Отчёты о сбоях\n"
            "Tovik-1.ips\n"
            "odd/name.ips\n");
}

TEST(DiagnosticsReportTest, BlankDescriptionShowsTheNoneText) {
  DiagnosticsReport report;
  report.userDescription = "  \n \t\u3000\n";
  EXPECT_NE(summary(report).find("## Что случилось\n—\n"), std::string::npos);
}

TEST(DiagnosticsReportTest, FileStampIsLocalWhileTheTitleIsUtc) {
  DiagnosticsReport report;
  report.createdAt = at("2026-12-13T11:12:01Z");
  // Moscow is three hours ahead of UTC, so 11:12:01 becomes 14:12:01. In the Tokyo case nine hours
  // carry 23:30 into the next day, month and year.
  EXPECT_EQ(DiagnosticsReport::fileStamp(report.createdAt, "Europe/Moscow"), "2026-12-13-141201");
  EXPECT_EQ(DiagnosticsReport::fileStamp(report.createdAt, "UTC"), "2026-12-13-111201");
  EXPECT_EQ(DiagnosticsReport::fileStamp(at("2026-12-31T23:30:00Z"), "Asia/Tokyo"), "2027-01-01-083000");
  EXPECT_EQ(summary(report).substr(0, summary(report).find('\n')), "Tovik problem report · 2026-12-13T11:12:01Z");
}

TEST(DiagnosticsReportTest, AttachmentNamesNeverEscapeOrReplaceTheReportsOwnFiles) {
  // Slashes become underscores, which turns ../x into the single name .._x. The crash- prefix goes
  // on a name that is empty, a dot name or equal to report.txt or tovik.log; a lone slash becomes
  // _ and needs no prefix.
  const std::pair<const char*, const char*> cases[] = {
      {"Tovik-1.ips", "Tovik-1.ips"}, {"a/b.ips", "a_b.ips"},       {"../x", ".._x"},
      {"", "crash-"},                 {".", "crash-."},             {"..", "crash-.."},
      {"report.txt", "crash-report.txt"}, {"tovik.log", "crash-tovik.log"}, {"/", "_"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(DiagnosticsReport::attachmentFileName(name), expected) << name;
}

TEST(ProblemReportOriginTest, RawValuesAndParsing) {
  const std::pair<ProblemReportOrigin, const char*> origins[] = {
      {ProblemReportOrigin::menu, "menu"},
      {ProblemReportOrigin::settings, "settings"},
      {ProblemReportOrigin::downloadError, "downloadError"},
      {ProblemReportOrigin::modelError, "modelError"},
      {ProblemReportOrigin::crash, "crash"},
  };
  for (const auto& [origin, raw] : origins) {
    EXPECT_EQ(ProblemReportOrigins::rawValue(origin), raw);
    EXPECT_EQ(ProblemReportOrigins::fromRawValue(raw), origin) << raw;
  }
  // Matching is exact: a change of case, an underscore, an empty string or a leading space gives
  // no origin.
  for (const char* other : {"Crash", "CRASH", "download_error", "downloaderror", "model_error", "", " menu"}) {
    EXPECT_EQ(ProblemReportOrigins::fromRawValue(other), std::nullopt) << other;
  }
}

}  // namespace
}  // namespace tovik
