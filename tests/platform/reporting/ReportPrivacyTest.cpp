// No dictated text and no error description reaches any file a problem report is made of: the
// dictation controller, on its test doubles, logs through a real log file while its
// transcripts and errors carry a sentinel; the crash helper dies with the sentinel in its
// memory; the report of the log's tail and the sanitised crash is zipped. Every file written
// is searched for the sentinel.
#include <gtest/gtest.h>

#include "core/reporting/DiagnosticsReport.h"
#include "core/support/TovikLog.h"
#include "core/telemetry/CrashReportSanitizer.h"
#include "core/telemetry/SessionTracker.h"
#include "platform/archive/LibzipPacker.h"
#include "tests/core/dictation/ControllerFixture.h"
#include "tests/platform/archive/ZipReading.h"
#include "tests/platform/crash/CrashHelperRun.h"
#include "tests/support/TempFolder.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;
using TStep = Step<Transcription>;
using CStep = Step<std::optional<std::string>>;
using IStep = Step<Nothing>;

const std::string sentinel = "Маяк-7Q secret phrase";

class ReportPrivacyTest : public ControllerTest {
 protected:
  TempFolder temp;
  TovikLog log{temp / "logs", TovikLog::defaultMaxBytes, [](TovikLog::Level, const std::string&) {}};

  void dictate() {
    hold(2.0);
    clock.advance(2);
  }
};

TEST_F(ReportPrivacyTest, NoSentinelInTheLogTheSessionTheCrashReportOrTheArchive) {
  controller->log = [this](const std::string& line) { log.info(line); };

  // A delivered dictation, a failed recognition and a failed insertion, all carrying it.
  transcriber->script.then(TStep::value(Transcription{"раз " + sentinel, "ru", 0.5, {}}, 0.3));
  cleaner->script.then(CStep::value(std::optional<std::string>("Раз, " + sentinel + "."), 0.01));
  inserter->script.then(IStep::value({}, 0.05));
  dictate();
  transcriber->script.then(TStep::fail(collaboratorError("TranscriberError", "decodeFailed", sentinel)));
  dictate();
  transcriber->script.then(TStep::value(Transcription{sentinel, "ru", 0.5, {}}, 0.3));
  cleaner->script.then(CStep::value(std::optional<std::string>(sentinel), 0.01));
  inserter->script.then(IStep::fail(collaboratorError("InsertError", "pasteFailed", sentinel), 0.05));
  dictate();
  ASSERT_EQ(outcomes.size(), 3u);
  ASSERT_FALSE(records.empty());
  ASSERT_NE(records[0].cleanedText.find(sentinel), std::string::npos) << "the sentinel did travel through the road";

  // A session, then a crash with the sentinel in memory, then the next launch.
  const fs::path reports = temp / "DiagnosticReports";
  const fs::path sessionFile = temp / "data" / "session.json";
  auto scan = [&](std::optional<Date> since) { return CrashReportScanner::find({reports}, "Tovik", since, 5); };
  SessionTracker(sessionFile, clock).beginSession(clock.wallNow() - std::chrono::hours(1), scan);
  const int status = runCrashHelper(reports, "null", sentinel);
  ASSERT_TRUE(WIFSIGNALED(status));
  SessionTracker::Verdict verdict = SessionTracker(sessionFile, clock).beginSession(clock.wallNow() + std::chrono::hours(1), scan);
  ASSERT_EQ(verdict.newReports.size(), 1u);
  log.error("Previous session ended unexpectedly (1 new crash report)");

  DiagnosticsReport report;
  report.createdAt = clock.wallNow();
  report.userDescription = "Текст не вставился";
  report.sections = {{"Система", {{"ОС", "Debian GNU/Linux 12"}}}};
  report.logLines = log.tail(300);
  const CrashReportSanitizer::Account account = CrashReportSanitizer::currentAccount();
  for (const CrashReportFile& crash : verdict.newReports) {
    report.crashReports.push_back({crash.fileName(), CrashReportSanitizer::sanitize(readText(crash.url), account.homeDirectory,
                                                                                    account.userName,
                                                                                    CrashReportSanitizer::defaultMaxBytes)});
  }
  ASSERT_GE(report.logLines.size(), 6u) << "the dictations were logged";
  const fs::path archive =
      report.writeZip(temp / "Tovik Reports", report.summaryText("Что случилось", "Журнал Tovik", "Отчёты о сбоях", "—"),
                      LibzipPacker(), "UTC");

  std::vector<std::pair<std::string, std::string>> written = {
      {"tovik.log", readText(log.fileURL())},
      {"session.json", readText(sessionFile)},
      {"crash report", readText(verdict.newReports[0].url)},
  };
  for (const auto& [name, entry] : readZip(archive)) written.emplace_back("archive " + name, entry.bytes);
  ASSERT_EQ(written.size(), 3u + 4u) << "folder, report.txt, tovik.log and the crash report in the archive";
  for (const auto& [where, text] : written) {
    if (where.back() != '/') {
      EXPECT_FALSE(text.empty()) << where;
    }
    EXPECT_EQ(text.find(sentinel), std::string::npos) << where;
    EXPECT_EQ(text.find("Маяк"), std::string::npos) << where;
    EXPECT_EQ(text.find("secret"), std::string::npos) << where;
  }
}

}  // namespace
}  // namespace tovik::testing
