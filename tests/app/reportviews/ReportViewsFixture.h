/*
 * Builds ready-made input for tests of the problem-report window. reportWith makes a plain
 * DiagnosticsReport, and session wraps one in a ProblemReportSession wired to the fixture's own
 * hand-over, packer and folder. A test can therefore drive the window through the session and then
 * read what reached handOver or temp.
 */
#pragma once

#include <memory>
#include <string>

#include "app/reporting/ProblemReportSession.h"
#include "core/async/VirtualClock.h"
#include "platform/archive/LibzipPacker.h"
#include "tests/app/reporting/ReportFixture.h"
#include "tests/app/ui/ControlsFixture.h"
#include "tests/support/TempFolder.h"

namespace tovik::reportviews::testing {

// A problem-report session over a prepared report, a recording hand-over and a private reports
// folder, for the window's tests.
class ReportViewsTest : public ui::ControlsTest {
 protected:
  // A report with a few facts, `logLines` log lines and `crashes` crash reports.
  static DiagnosticsReport reportWith(int crashes, int logLines = 3) {
    DiagnosticsReport report;
    report.sections.push_back({"Tovik", {{"Версия", "1.0 (1)"}, {"Откуда отчёт", "menu"}}});
    report.sections.push_back({"Компьютер", {{"Система", "Debian GNU/Linux 12"}, {"Модель компьютера", "ThinkPad X1"}}});
    for (int i = 0; i < logLines; ++i) report.logLines.push_back("2026-12-15 10:00:0" + std::to_string(i) + " INFO line " + std::to_string(i));
    // The index is also part of the name: two crashes give Tovik-2026-12-10-101010.ips and
    // Tovik-2026-12-11-101010.ips, both distinct.
    for (int i = 0; i < crashes; ++i) {
      report.crashReports.push_back({"Tovik-2026-12-1" + std::to_string(i) + "-101010.ips", "{\"pid\": \"<redacted>\"}"});
    }
    return report;
  }

  std::shared_ptr<app::ProblemReportSession> session(DiagnosticsReport report,
                                                     ProblemReportOrigin origin = ProblemReportOrigin::menu,
                                                     std::optional<EndpointUrl> chat = std::nullopt) {
    // Designated initialisers must follow the order in which Environment declares its fields.
    return std::make_shared<app::ProblemReportSession>(
        origin, std::move(report),
        app::ProblemReportSession::Environment{.handOver = handOver,
                                               .packer = packer,
                                               .clock = clock,
                                               .reportsFolder = temp / "Reports",
                                               .timeZoneId = "UTC",
                                               .supportEmail = "support@tovik.app",
                                               .supportChat = std::move(chat),
                                               .informationKeys = {{"CFBundleShortVersionString", "1.0"},
                                                                   {"CFBundleVersion", "1"}},
                                               .log = [](TovikLog::Level, const std::string&) {}});
  }

  // Declared before handOver and packer, so it is destroyed after them.
  tovik::testing::TempFolder temp;
  app::testing::RecordingHandOver handOver;
  LibzipPacker packer;
};

}  // namespace tovik::reportviews::testing
