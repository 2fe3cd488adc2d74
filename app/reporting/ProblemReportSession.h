#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/AppLinks.h"
#include "app/model/AppLog.h"
#include "app/model/AppViewModel.h"
#include "app/model/Tracked.h"
#include "app/reporting/DiagnosticsCollector.h"
#include "core/async/Clock.h"
#include "core/reporting/ArchivePacker.h"
#include "core/reporting/DiagnosticsReport.h"
#include "core/reporting/ProblemReportOrigin.h"
#include "core/reporting/ReportHandOver.h"
#include "core/support/TovikPaths.h"
#include "core/time/DayCalendar.h"

namespace tovik::app {

// One open problem report: the collected report, what the user writes about the problem, the
// notice of the last action and the four hand-overs. Nothing is sent from here: the report
// goes to the user's mail program, the support chat, a file manager or the clipboard.
//
// Plain C++ on the main executor. Every operation is synchronous and returns with its outcome
// in `notice`, so two hand-overs never overlap. The archive ("Tovik-report-<stamp>.zip", 0600)
// waits in the user's own reports folder (TovikPaths::problemReports) until the next archive
// replaces it or the program quits: the program calls removeTemporaryFiles() at quit.
//
// Observing: `report`, `userDescription` and `notice` are Tracked members (observers hear of
// real changes only). The window writes `userDescription` as the user types; the session
// writes the other two.
class ProblemReportSession {
 public:
  // What a session works with. The program passes its DesktopHandOver, a LibzipPacker and
  // the system clock; the rest have the program's values.
  struct Environment {
    ReportHandOver& handOver;
    const ArchivePacker& packer;
    Clock& clock;  // wallNow(): the moment of each collection
    std::filesystem::path reportsFolder = TovikPaths::problemReports();
    std::string timeZoneId = DayCalendar::current().timeZoneId();  // of the archive's name
    std::string supportEmail = AppLinks::supportEmail();
    std::optional<EndpointUrl> supportChat = AppLinks::supportTelegram();
    std::function<DiagnosticsCollector::Sources()> sources = DiagnosticsCollector::Sources::fromProcess;
    nlohmann::json informationKeys = BuildInfo::informationKeys();  // the subject's version
    AppLog log = {};  // unset: the shared file log
  };

  // Collects the report now. Later hand-overs collect again while the application state
  // lives (it is held weakly); once it is gone, the last report is used.
  ProblemReportSession(const std::shared_ptr<AppViewModel>& model, ProblemReportOrigin origin, Environment environment);
  // A prepared report, never collected again (the snapshot catalogue's).
  ProblemReportSession(ProblemReportOrigin origin, DiagnosticsReport report, Environment environment);
  ProblemReportSession(const ProblemReportSession&) = delete;
  ProblemReportSession& operator=(const ProblemReportSession&) = delete;

  Tracked<DiagnosticsReport> report;  // its own description stays empty
  Tracked<std::string> userDescription;
  Tracked<std::optional<std::string>> notice;  // once set, only ever replaced

  ProblemReportOrigin origin() const { return origin_; }
  // The recipient of report e-mails, and whether a support chat is configured.
  const std::string& supportEmail() const { return environment_.supportEmail; }
  bool hasSupportChat() const { return environment_.supportChat.has_value(); }
  // The last archive written.
  const std::optional<std::filesystem::path>& zipURL() const { return zipURL_; }

  // The report as plain text, with the user's description.
  std::string summaryText() const;
  // The log lines joined by line feeds; "Журнал пуст." without any.
  std::string logText() const;
  // "Tovik <version> (<build>): проблема".
  std::string subject() const;

  // Collects again and writes the archive into the reports folder, replacing the previous
  // one. Absent after a failure, which is logged and set as the notice.
  std::optional<std::filesystem::path> makeZip();
  // Through the desktop's compose-mail service with the archive attached; without one, a
  // "mailto:" link (the body with the summary, cut to 1500 characters) and the archive shown
  // in its folder.
  void sendByEmail();
  // Only with a configured chat link: shows the archive in its folder and opens the chat.
  void openTelegram();
  // Shows the archive, selected, in a file manager.
  void showInFinder();
  // The summary and the log lines to the clipboard (no archive, no crash reports).
  void copyText();

  // Removes the reports folder with everything in it, when it is the user's own private
  // folder; never follows a link. Errors are ignored.
  static void removeTemporaryFiles(const std::filesystem::path& folder = TovikPaths::problemReports());

 private:
  void refresh();
  // Shows the archive; `shown` becomes the notice, or, when it could not be shown, a notice
  // that says where it is.
  void revealArchive(const std::filesystem::path& archive, const std::string& shown);
  void openLink(const std::string& url);
  void log(TovikLog::Level level, const std::string& message) const;

  const ProblemReportOrigin origin_;
  Environment environment_;
  std::function<std::optional<DiagnosticsReport>()> collect_;
  std::optional<std::filesystem::path> zipURL_;
};

}  // namespace tovik::app
