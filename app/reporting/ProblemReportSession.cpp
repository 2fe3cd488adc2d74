/*
 * Turns a collected report and the user's own words into a summary, an archive or a mail, and
 * passes them to the desktop. Hand-overs first collect again through collect_, so what leaves is
 * current rather than what was true when the session began. makeZip() is the step shared by mail,
 * chat and file manager; when it yields nothing, mail and chat are still attempted, while the file
 * manager is not. Standard exceptions from writing the archive, revealing it or opening a link are
 * caught and logged here.
 */
#include "app/reporting/ProblemReportSession.h"

#include "app/model/Localization.h"
#include "app/reporting/ReportMail.h"
#include "core/error/ErrorCode.h"
#include "core/reporting/ReportsFolder.h"

namespace tovik::app {

namespace {

std::function<std::optional<DiagnosticsReport>()> collectorOf(const std::shared_ptr<AppViewModel>& model,
                                                              ProblemReportOrigin origin,
                                                              const ProblemReportSession::Environment& environment) {
  // The weak pointer lets the application state end while a report is open. The clock is captured
  // as a reference to the Clock itself, which must outlive the session, while the sources function
  // is copied.
  return [weak = std::weak_ptr<AppViewModel>(model), origin, &clock = environment.clock,
          sources = environment.sources]() -> std::optional<DiagnosticsReport> {
    // The lock holds the model alive until collect() returns.
    std::shared_ptr<AppViewModel> model = weak.lock();
    if (!model) return std::nullopt;
    return DiagnosticsCollector::collect(*model, origin, clock.wallNow(), sources());
  };
}

}  // namespace

// environment_ is declared before collect_, so it is already filled when collectorOf() reads it;
// the parameter itself has been moved from by then.
ProblemReportSession::ProblemReportSession(const std::shared_ptr<AppViewModel>& model, ProblemReportOrigin origin,
                                           Environment environment)
    : origin_(origin), environment_(std::move(environment)), collect_(collectorOf(model, origin, environment_)) {
  if (std::optional<DiagnosticsReport> collected = collect_()) report.set(std::move(*collected));
}

// The collector here yields nothing, so refresh() leaves the prepared report as it is and every
// hand-over uses it.
ProblemReportSession::ProblemReportSession(ProblemReportOrigin origin, DiagnosticsReport prepared, Environment environment)
    : report(std::move(prepared)), origin_(origin), environment_(std::move(environment)), collect_([] {
        return std::optional<DiagnosticsReport>();
      }) {}

std::string ProblemReportSession::summaryText() const {
  // Works on a copy: writing the description into the tracked report would notify its observers
  // and break the rule that its own description stays empty.
  DiagnosticsReport described = report.get();
  described.userDescription = userDescription.get();
  return described.summaryText(tr("Что случилось"), tr("Журнал Tovik"), tr("Отчёты о сбоях"), "—");
}

std::string ProblemReportSession::logText() const {
  const std::vector<std::string>& lines = report.get().logLines;
  if (lines.empty()) return tr("Журнал пуст.");
  std::string text;
  for (const std::string& line : lines) {
    if (!text.empty()) text += '\n';
    text += line;
  }
  return text;
}

std::string ProblemReportSession::subject() const {
  return tr("Tovik %@ (%@): проблема", SystemInfo::appVersion(environment_.informationKeys),
            SystemInfo::appBuild(environment_.informationKeys));
}

void ProblemReportSession::refresh() {
  // With the model gone nothing is set, and the previous report stays in use.
  if (std::optional<DiagnosticsReport> collected = collect_()) report.set(std::move(*collected));
}

std::optional<std::filesystem::path> ProblemReportSession::makeZip() {
  refresh();
  const std::filesystem::path& folder = environment_.reportsFolder;
  // At most one archive at a time.
  removeTemporaryFiles(folder);
  try {
    ReportsFolder::prepare(folder);
    // The archive's report and the summary beside it take the same report and description, so the
    // two agree.
    DiagnosticsReport described = report.get();
    described.userDescription = userDescription.get();
    zipURL_ = described.writeZip(folder, summaryText(), environment_.packer, environment_.timeZoneId);
    return zipURL_;
  } catch (const std::exception& error) {
    log(TovikLog::Level::error, "Problem report: zip failed: " + ErrorCode::code(error));
    notice.set(tr("Не удалось собрать архив. Скопируйте текст отчёта вместо него."));
    return std::nullopt;
  }
}

void ProblemReportSession::sendByEmail() {
  log(TovikLog::Level::info, "Problem report: email (" + std::string(ProblemReportOrigins::rawValue(origin_)) + ")");
  const std::optional<std::filesystem::path> archive = makeZip();
  const std::string body = ReportMail::body(userDescription.get());
  // The mail is offered even without an archive; if it opens, its notice replaces the one about
  // the failed archive.
  if (environment_.handOver.composeEmail({environment_.supportEmail, subject(), body, archive})) {
    notice.set(tr("Письмо открыто в почте — проверьте и отправьте его."));
    return;
  }
  // A link carries no attachment, so the summary travels in the body. It comes after the user's
  // words because the cut takes the end: a body of 200 characters and two line feeds leave 1298 of
  // the 1500 for the summary.
  if (std::optional<std::string> link = ReportMail::mailtoLink(environment_.supportEmail, subject(), body + "\n\n" + summaryText())) {
    openLink(*link);
  }
  // Without an archive the failure notice stays.
  if (archive) revealArchive(*archive, tr("Приложите к письму архив — он показан в папке."));
}

void ProblemReportSession::openTelegram() {
  // Returns before anything is logged or collected.
  if (!environment_.supportChat) return;
  log(TovikLog::Level::info, "Problem report: telegram (" + std::string(ProblemReportOrigins::rawValue(origin_)) + ")");
  const std::optional<std::filesystem::path> archive = makeZip();
  if (archive) revealArchive(*archive, tr("Перетащите архив из папки в чат поддержки и опишите проблему."));
  openLink(environment_.supportChat->text);
}

void ProblemReportSession::showInFinder() {
  if (std::optional<std::filesystem::path> archive = makeZip()) revealArchive(*archive, tr("Архив показан в папке."));
}

void ProblemReportSession::copyText() {
  refresh();
  environment_.handOver.copyText(summaryText() + "\n\n--- tovik.log ---\n" + logText());
  notice.set(tr("Текст отчёта скопирован (без файлов сбоев)."));
}

void ProblemReportSession::removeTemporaryFiles(const std::filesystem::path& folder) { ReportsFolder::remove(folder); }

void ProblemReportSession::revealArchive(const std::filesystem::path& archive, const std::string& shown) {
  try {
    environment_.handOver.reveal(archive);
    // Set only once reveal() has returned; if it throws, the notice gives the archive's path
    // instead.
    notice.set(shown);
  } catch (const std::exception& error) {
    log(TovikLog::Level::error, "Problem report: reveal failed: " + ErrorCode::code(error));
    notice.set(tr("Архив сохранён: %@", archive.string()));
  }
}

void ProblemReportSession::openLink(const std::string& url) {
  try {
    environment_.handOver.openLink(url);
  } catch (const std::exception& error) {
    // A link that fails to open is only logged, so the notice already set stays.
    log(TovikLog::Level::error, "Problem report: link failed: " + ErrorCode::code(error));
  }
}

void ProblemReportSession::log(TovikLog::Level level, const std::string& message) const {
  writeLog(environment_.log, level, message);
}

}  // namespace tovik::app
