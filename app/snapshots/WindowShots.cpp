// The shots of the other windows and sheets: the uninstall confirmation, the icon sheet and the
// tray's badges and panel, the about page's open details, the usage-statistics card, the
// problem report and the crash prompt.
#include "app/snapshots/ShotForms.h"

#include "app/model/Localization.h"
#include "app/model/TelemetryService.h"
#include "app/reporting/ProblemReportSession.h"
#include "core/reporting/ArchivePacker.h"
#include "core/reporting/ReportHandOver.h"
#include <QPainter>
#include <QWidget>

#include "app/reportviews/CrashPromptView.h"
#include "app/reportviews/ProblemReportView.h"
#include "app/settings/AboutLinks.h"
#include "app/settings/AboutSettingsView.h"
#include "app/settings/SettingsSection.h"
#include "app/settings/UninstallConfirmSheet.h"
#include "app/settings/UsageStatisticsCard.h"
#include "app/snapshots/IconSheet.h"
#include "app/ui/Card.h"
#include "app/ui/Theme.h"

namespace tovik::snapshots {
namespace forms {
namespace {

// A shot's report session hands nothing over: its buttons are never pressed.
class NoHandOver final : public ReportHandOver {
 public:
  bool composeEmail(const Email&) override { return false; }
  void openLink(const std::string&) override {}
  void reveal(const std::filesystem::path&) override {}
  void copyText(const std::string&) override {}
};
// Lets a report session be built without an archive ever being written.
class NoPacker final : public ArchivePacker {
 public:
  void pack(const std::filesystem::path&, const std::filesystem::path&) const override {}
};

// The crash prompt as its panel floats: on the window background at 40 % that fills the edges.
class PromptOnBackground final : public QWidget {
 public:
  // `this` is the prompt's parent, so Qt deletes the prompt with this widget and the raw pointer
  // needs no delete. Both button callbacks are empty.
  PromptOnBackground() : prompt_(new reportviews::CrashPromptView([] {}, [] {}, this)) {
    // Only the translucent fill below: no opaque window background under it.
    setAttribute(Qt::WA_NoSystemBackground);
  }
  // The crash-prompt shot has no frame, so renderShot sets no size and the prompt's own hint has
  // to stand for the whole widget.
  QSize sizeHint() const override { return prompt_->sizeHint(); }

 protected:
  // The prompt covers the full rectangle. As a child it paints after this widget, so it lies on
  // top of the translucent fill.
  void resizeEvent(QResizeEvent*) override { prompt_->setGeometry(rect()); }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Resolved for this widget at each paint instead of being stored, and the alpha is set on a
    // local copy, so the shared token stays opaque or translucent as it was.
    QColor background = ui::Color::tovikBackground.resolve(this);
    background.setAlphaF(0.4f);
    painter.fillRect(rect(), background);
  }

 private:
  reportviews::CrashPromptView* prompt_;
};

// The two flags are passed on to the page, one for the acknowledgements and one for the usage
// details; each of the about shots below sets exactly one of them.
std::unique_ptr<QWidget> aboutPage(CatalogueRun& run, bool acknowledgements, bool usageDetails) {
  const ShotContext& c = run.context;
  auto page = std::make_unique<settings::AboutSettingsView>(c.bridge, aboutServices(c), settings::AboutLinks::fromBuild(),
                                                            acknowledgements, usageDetails);
  // The bleed is given for the left and right only; top and bottom pass 0.
  const int bleed = settings::PageMetrics::sideBleed();
  return onBackground(std::move(page), QMargins(bleed, 0, bleed, 0));
}

// Needs `run.report` to hold a session. The "report" shot creates it in its `before`, and
// "report-filled" shows the same one, so those two must run in this order and with the same run.
std::unique_ptr<QWidget> reportView(CatalogueRun& run) {
  return std::make_unique<reportviews::ProblemReportView>(run.report, run.context.model.settings.get().hotkey);
}

}  // namespace

std::vector<Shot> iconShots() {
  std::vector<Shot> shots;
  shots.push_back(Shot{"icons", std::nullopt, {}, [](CatalogueRun&) { return std::make_unique<IconSheet>(); }, {}});
  shots.push_back(Shot{"menubar-icon", std::nullopt, {}, [](CatalogueRun&) { return DebugSnapshots::menuBarIconStrip(); }, {}});
  shots.push_back(menuPanel("menu"));
  return shots;
}

std::vector<Shot> aboutDetailShots() {
  std::vector<Shot> shots;
  // At least 2160 tall: the acknowledgements of this build's libraries with their licences run
  // longer, and the page is shown whole.
  shots.push_back(Shot{"settings-about-licenses", QSize(584, 2160), {},
                       [](CatalogueRun& run) { return aboutPage(run, true, false); }, {}, {}, true});
  // The arguments after the view are an empty `after`, an empty `write` and `atLeast`, so 2160 is
  // a lower bound here as well.
  shots.push_back(Shot{"settings-about-usage", QSize(584, 2160), {},
                       [](CatalogueRun& run) { return aboutPage(run, false, true); }, {}, {}, true});
  // Sharing switched on with one demo dictation counted, so the card shows a payload with data.
  shots.push_back(Shot{
      "settings-usage-on", QSize(584, 760),
      [](CatalogueRun& run) {
        app::AppViewModel& vm = model(run);
        // Saved before the edit: read afterwards it would be true every time, and `after` would
        // leave sharing switched on.
        run.savedSharing = vm.settings.get().shareUsageStatistics;
        editSettings(vm, [](app::AppSettings& settings) { settings.shareUsageStatistics = true; });
        app::TelemetryService& telemetry = run.context.services.telemetry;
        // Asked only after the setting has been changed. If the service still reports that it is
        // disabled, no demo dictation is recorded and the card is rendered without one.
        if (telemetry.isEnabled()) {
          (void)telemetry.store().recordDictation(12, 5.1, false, "ru", 0.42, run.context.clock.wallNow());
          // Raised after the dictation is recorded, so whatever reads the store in answer to the
          // new revision finds it there.
          telemetry.raiseRevision();
        }
      },
      [](CatalogueRun& run) {
        const ShotContext& c = run.context;
        auto card = std::make_unique<settings::UsageStatisticsCard>(
            c.bridge, c.services.telemetry, settings::AboutLinks::fromBuild().telemetryEndpoint, true);
        return onBackground(std::move(card), ui::Card::shadowRoom());
      },
      [](CatalogueRun& run) {
        // The optional is filled, because renderShot runs this shot's `before` with the same run
        // first. The value is copied out so that the lambda captures a plain bool.
        const bool sharing = *run.savedSharing;
        editSettings(model(run), [sharing](app::AppSettings& settings) { settings.shareUsageStatistics = sharing; });
      }});
  return shots;
}

std::vector<Shot> reportShots() {
  constexpr QSize frame(660, 720);
  std::vector<Shot> shots;
  shots.push_back(Shot{
      "report", frame,
      [](CatalogueRun& run) {
        // The session stays in `run.report` after this lambda returns, and "report-filled" still
        // uses it. Static objects outlive it; plain locals would be gone by then.
        static NoHandOver handOver;
        static const NoPacker packer;
        const ShotContext& c = run.context;
        const app::DiagnosticsCollector::Sources sources = c.services.reportSources();
        run.report = std::make_shared<app::ProblemReportSession>(
            ProblemReportOrigin::menu,
            app::DiagnosticsCollector::collect(c.model, ProblemReportOrigin::menu, c.clock.wallNow(), sources),
            app::ProblemReportSession::Environment{.handOver = handOver, .packer = packer, .clock = c.clock});
      },
      reportView, {}});
  // Changes the session that the "report" shot left in the run instead of making a new one, with
  // the view's own placeholder as the description. Its `after` drops the session, so later shots
  // find none.
  shots.push_back(Shot{"report-filled", frame,
                       [](CatalogueRun& run) {
                         run.report->userDescription.set(
                             reportviews::ProblemReportView::placeholder(ProblemReportOrigin::menu,
                                                                         run.context.model.settings.get().hotkey)
                                 .toStdString());
                         // Set by hand, since no mail is opened here: NoHandOver's composeEmail
                         // only returns false.
                         run.report->notice.set(app::tr("Письмо открыто в почте — проверьте и отправьте его."));
                       },
                       reportView, [](CatalogueRun& run) { run.report.reset(); }});
  shots.push_back(Shot{"crash-prompt", std::nullopt, {}, [](CatalogueRun&) { return std::make_unique<PromptOnBackground>(); },
                       {}});
  return shots;
}

}  // namespace forms

// A `write` function is not given the shot's name, so the file name below must repeat the name in
// the catalogue's table; otherwise shotNames() would list a shot whose file has another name.
void DebugSnapshots::saveUninstallSheet(const ShotContext& context, const std::filesystem::path& folder,
                                        const std::string& suffix) {
  // Lives on the stack without a parent, with empty callbacks for its actions, and is gone once
  // the file is saved.
  settings::UninstallConfirmSheet sheet([] {}, [] {}, uninstallSheetModelsSize, nullptr, {});
  context.save(sheet, folder / ("settings-about-uninstall" + suffix + ".png"));
}

}  // namespace tovik::snapshots
