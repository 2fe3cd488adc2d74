// The catalogue over the demo backend with a recording saver: the shots in order with their
// frames, the state each one shows, and what is put back afterwards. Every shot is also
// rendered for review (<build>/snapshots/SnapshotCatalogueTest.*-<shot>.png).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPlainTextEdit>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/hud/MenuBarView.h"
#include "app/hud/WaveformBars.h"
#include "app/hud/WaveformView.h"
#include "app/model/AppViewModel.h"
#include "app/model/TelemetryService.h"
#include "app/onboarding/OnboardingView.h"
#include "app/reportviews/ProblemReportView.h"
#include "app/settings/AboutSettingsView.h"
#include "app/settings/HistorySearchField.h"
#include "app/settings/HistorySettingsView.h"
#include "app/settings/PageHeader.h"
#include "app/settings/SettingsView.h"
#include "app/settings/UninstallConfirmSheet.h"
#include "app/settings/UsageStatisticsCard.h"
#include "app/snapshots/DebugSnapshots.h"
#include "app/snapshots/SnapshotCatalogue.h"
#include "app/ui/Card.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/RevealBox.h"
#include "app/ui/ReadOnlyTextView.h"
#include "app/ui/TextLabel.h"
#include "tests/app/model/ForeignWords.h"
#include "tests/app/model/LanguageGuard.h"
#include "tests/app/snapshots/SnapshotsFixture.h"
#include "tests/app/support/ImageChecks.h"

namespace tovik::snapshots {
namespace {

using app::AppViewModel;
using app::ASRReadiness;
using app::InterfaceLanguage;
using app::ModelStatus;
using app::PermissionStatus;
using onboarding::OnboardingStep;

// Every shot in order with its frame (a height of 0: that width, its own height; none: its
// own size; `atLeast`: that width and at least that height).
struct Expected {
  const char* name;
  std::optional<QSize> frame;
  bool atLeast = false;
};
// Written out by hand and not taken from the catalogue, so a shot that is renamed, moved or
// resized fails the comparison. The order counts for more than the file list: the shots share one
// application state, and a change made for one shot can last through several that follow.
const Expected kCatalogue[] = {
    {"settings-general", QSize(780, 1060), true},
    {"settings-insights", QSize(780, 1180), true},
    {"settings-vocabulary", QSize(780, 760), true},
    {"settings-history", QSize(780, 760), true},
    {"settings-about", QSize(780, 1780), true},
    {"settings-about-uninstall", std::nullopt},
    {"hud-learned-word", QSize(560, 120)},
    {"hud-learned-word-long", QSize(560, 120)},
    {"onboarding-0", QSize(720, 600)},
    {"onboarding-1", QSize(720, 600)},
    {"onboarding-1-done", QSize(720, 600)},
    {"onboarding-2", QSize(720, 600)},
    {"onboarding-2-free", QSize(720, 600)},
    {"onboarding-3", QSize(720, 600)},
    {"onboarding-3-preparing", QSize(720, 600)},
    {"onboarding-3-ready", QSize(720, 600)},
    {"onboarding-4", QSize(720, 600)},
    {"onboarding-4-recording", QSize(720, 600)},
    {"onboarding-5", QSize(720, 600)},
    {"onboarding-6", QSize(720, 600)},
    {"icons", std::nullopt},
    {"menubar-icon", std::nullopt},
    {"menu", QSize(300, 0)},
    {"menu-preparing", QSize(300, 0)},
    {"settings-about-preparing", QSize(780, 1780), true},
    {"settings-about-failed", QSize(780, 1780), true},
    {"settings-about-downloading", QSize(780, 1780), true},
    {"menu-nomodel", QSize(300, 0)},
    {"settings-about-nomodel", QSize(780, 1780), true},
    {"settings-about-download-failed", QSize(780, 1780), true},
    {"menu-download-failed", QSize(300, 0)},
    {"onboarding-3-failed", QSize(720, 600)},
    {"settings-about-licenses", QSize(584, 2160), true},
    {"settings-about-usage", QSize(584, 2160), true},
    {"settings-usage-on", QSize(584, 760)},
    {"report", QSize(660, 720)},
    {"report-filled", QSize(660, 720)},
    {"crash-prompt", std::nullopt},
    {"settings-insights-empty", QSize(780, 760), true},
    {"settings-history-off", QSize(780, 760), true},
    {"settings-general-restart", QSize(780, 760), true},
    {"onboarding-1-restart", QSize(720, 600)},
    {"settings-general-fn-busy", QSize(780, 760), true},
    {"settings-general-fn-free", QSize(780, 760), true},
    {"settings-general-language", QSize(780, 760), true},
    {"hud-recording", QSize(520, 120)},
    {"menu-recording", QSize(300, 0)},
    {"hud-locked", QSize(520, 120)},
    {"menu-locked", QSize(300, 0)},
    {"hud-transcribing", QSize(520, 120)},
    {"hud-cleaning", QSize(520, 120)},
    {"hud-error", QSize(520, 120)},
    {"hud-cancelled", QSize(520, 120)},
    {"hud-error-long", QSize(520, 120)},
};

// What the saver saw of the application and the view of one shot.
struct Seen {
  // The name with suffix and extension but without the folder; shot() looks records up by it.
  std::string file;
  QSize size;
  DictationState state = DictationState::idle();
  InterfaceLanguage language = InterfaceLanguage::system;
  bool hotkeyNeedsRestart = false;
  bool hotkeyActive = false;
  std::optional<bool> fnKeyIsFree;
  app::HotkeyChoice hotkey = app::HotkeyChoice::fn;
  bool noticeAction = false;
  std::optional<UndoCountdown> noticeCountdown;
  std::optional<UndoCountdown> undoCountdown;
  std::vector<app::ModelRow> models;
  ASRReadiness readiness;
  app::PermissionsState permissions;
  bool sharing = false;
  std::int64_t wordsToday = 0;
  HistoryRetention retention = HistoryRetention::off;
  std::size_t historyRows = 0;
  std::size_t statisticsDays = 0;
  settings::SettingsTab tab = settings::SettingsTab::general;
  std::optional<OnboardingStep> step;
  std::string description;
  std::optional<std::string> notice;
};

// Runs the catalogue with a saver that keeps one Seen for each shot and ignores the target folder.
// A test reads these records after the run, or inspects the live view through `look` while its
// state is still in place. The list grows from run to run, so a test that runs the catalogue more
// than once clears it before each pass.
class SnapshotCatalogueTest : public testing::SnapshotsTest {
 protected:
  // Runs the catalogue (or the first-run block alone); `look(view, name)` sees each shot's view
  // while it is saved.
  void run(const std::string& suffix, ui::Appearance appearance, bool review,
           std::function<void(QWidget&, const std::string&)> look = {}, bool onboardingOnly = false) {
    // Captures the parameters by reference, which holds because the catalogue calls the saver
    // before run() returns.
    ShotSaver saver = [&](QWidget& view, const std::filesystem::path& file) {
      // Recorded before `look` is called, so a render or a motion freeze done there cannot change
      // what is compared later.
      seen.push_back(see(view, file));
      const std::string name = file.stem().string();
      if (look) look(view, name);
      if (review) {
        // The appearance reaches just this review picture; the catalogue is given the suffix
        // alone. The caller has to pass a matching pair, such as "-dark" with the dark appearance.
        const QImage image = DebugSnapshots::render(view, appearance);
        EXPECT_FALSE(image.isNull()) << name;
        tovik::testing::saveForReview(image, tovik::testing::currentTestName() + '-' + QString::fromStdString(name));
      }
    };
    if (onboardingOnly) {
      // "/shots" need not exist: the saver uses no more of the path than the file's name.
      DebugSnapshots::renderOnboarding(context(std::move(saver)), "/shots", suffix);
    } else {
      DebugSnapshots::renderAll(context(std::move(saver)), "/shots", suffix);
    }
  }

  // Copies the state by value at the moment of saving. The catalogue then moves on, so reading the
  // view model after the run would show what was put back and not what the shot had.
  Seen see(QWidget& view, const std::filesystem::path& file) {
    const AppViewModel& m = *vm;
    Seen s;
    s.file = file.filename().string();
    s.size = view.size();
    s.state = m.dictationState.get();
    s.language = m.interfaceLanguage.get();
    s.hotkeyNeedsRestart = m.hotkeyNeedsRestart.get();
    s.hotkeyActive = m.hotkeyActive.get();
    s.fnKeyIsFree = m.fnKeyIsFree.get();
    s.hotkey = m.settings.get().hotkey;
    s.noticeAction = m.hudNoticeAction.get().has_value();
    s.noticeCountdown = m.hudNoticeCountdown.get();
    s.undoCountdown = m.undoCountdown.get();
    s.models = m.models.get();
    s.readiness = m.asrReadiness.get();
    s.permissions = m.permissions.get();
    s.sharing = m.settings.get().shareUsageStatistics;
    const std::optional<DailyUsage>& today = harness.telemetry.store().state().today;
    // A day without an entry counts as 0 words, so a zero here does not tell sharing switched off
    // from a day with nothing dictated.
    s.wordsToday = today ? today->words : 0;
    s.retention = m.settings.get().historyRetention;
    s.historyRows = m.history.get().size();
    s.statisticsDays = insights->store().days().size();
    s.tab = selection.tab();
    // The view may be the first-run view itself or a window holding it. findChild() searches
    // descendants and leaves out the widget it is called on, so the cast comes first. Other shots
    // leave the step empty.
    auto* onboardingView = qobject_cast<onboarding::OnboardingView*>(&view);
    if (!onboardingView) onboardingView = view.findChild<onboarding::OnboardingView*>();
    if (onboardingView) s.step = onboardingView->step();
    // Views of another type keep an empty description and no notice, the same values an untouched
    // report has.
    if (auto* report = qobject_cast<reportviews::ProblemReportView*>(&view)) {
      s.description = report->session().userDescription.get();
      s.notice = report->session().notice.get();
    }
    return s;
  }

  // Finds the first record with that file name. A hit refers into `seen`, so it is good until the
  // next run or clear(). A miss adds a test failure and returns an empty record, static so that
  // the reference stays valid, and the caller's checks can go on.
  const Seen& shot(const std::string& file) {
    const auto found = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.file == file; });
    if (found == seen.end()) {
      ADD_FAILURE() << "no shot " << file;
      static const Seen none;
      return none;
    }
    return *found;
  }
  std::vector<std::string> files() const {
    std::vector<std::string> names;
    for (const Seen& s : seen) names.push_back(s.file);
    return names;
  }

  std::vector<Seen> seen;
};

TEST_F(SnapshotCatalogueTest, EveryShotInOrderWithItsFrameLightAndDark) {
  const std::vector<Shot>& shots = catalogue::shots();
  // Asserted before the loop, which uses one index for both lists.
  ASSERT_EQ(shots.size(), std::size(kCatalogue));
  // The literal count also catches a shot added to or dropped from both lists together.
  ASSERT_EQ(shots.size(), 54u);
  for (std::size_t i = 0; i < shots.size(); ++i) {
    EXPECT_EQ(shots[i].name, kCatalogue[i].name) << i;
    EXPECT_EQ(shots[i].frame, kCatalogue[i].frame) << kCatalogue[i].name;
    EXPECT_EQ(shots[i].atLeast, kCatalogue[i].atLeast) << kCatalogue[i].name;
  }
  // The suffix changes the file names alone here; both passes use light because nothing is drawn
  // when review is off.
  for (const char* suffix : {"", "-dark"}) {
    SCOPED_TRACE(suffix);
    seen.clear();
    run(suffix, ui::Appearance::light, false);
    std::vector<std::string> expected;
    for (const Expected& e : kCatalogue) expected.push_back(std::string(e.name) + suffix + ".png");
    // Asserted, since the size checks below pair seen[i] with kCatalogue[i] by position.
    ASSERT_EQ(files(), expected);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      const std::optional<QSize> frame = kCatalogue[i].frame;
      if (!frame) continue;
      EXPECT_EQ(seen[i].size.width(), frame->width()) << kCatalogue[i].name;
      // Three height rules: "settings-general" may be taller than 1060, "onboarding-0" must be
      // exactly 600, and "menu" with its 0 is checked for its width of 300 and no more.
      if (kCatalogue[i].atLeast) {
        EXPECT_GE(seen[i].size.height(), frame->height()) << kCatalogue[i].name;
      } else if (frame->height() > 0) {
        EXPECT_EQ(seen[i].size.height(), frame->height()) << kCatalogue[i].name;
      }
    }
    // Shots without a frame were skipped above; two of them have a known size of their own and are
    // checked by name.
    EXPECT_EQ(shot(std::string("menubar-icon") + suffix + ".png").size, QSize(220, 48));
    EXPECT_EQ(shot(std::string("settings-about-uninstall") + suffix + ".png").size.width(),
              settings::UninstallConfirmSheet::kWidth);
  }
}

TEST_F(SnapshotCatalogueTest, TheFirstRunBlockIsRenderOnboardingsTwelveShotsAndPutsItsStateBack) {
  const std::span<const Shot> block = catalogue::onboardingShots();
  ASSERT_EQ(block.size(), 12u);
  EXPECT_EQ(block.front().name, "onboarding-0");
  EXPECT_EQ(block.back().name, "onboarding-6");
  // Copies from before the run. The block is run alone here, so it has to restore these itself and
  // cannot lean on later shots of the full catalogue to do it.
  const auto permissions = vm->permissions.get();
  const auto models = vm->models.get();
  const auto readiness = vm->asrReadiness.get();
  const auto fn = vm->fnKeyIsFree.get();
  const bool active = vm->hotkeyActive.get();

  run("", ui::Appearance::light, false, {}, true);
  std::vector<std::string> expected;
  for (const Shot& s : block) expected.push_back(s.name + ".png");
  EXPECT_EQ(files(), expected);
  EXPECT_EQ(vm->permissions.get(), permissions);
  EXPECT_EQ(vm->models.get(), models);
  EXPECT_EQ(vm->asrReadiness.get(), readiness);
  EXPECT_EQ(vm->fnKeyIsFree.get(), fn);
  EXPECT_EQ(vm->hotkeyActive.get(), active);
  // One of the twelve shots shows a recording, so idle has to be set again before the block ends.
  EXPECT_EQ(vm->dictationState.get(), DictationState::idle());
}

TEST_F(SnapshotCatalogueTest, EachShotShowsItsState) {
  // A state unlike the catalogue's own values, so that each change shows.
  AppViewModel& m = *vm;
  m.fnKeyIsFree.set(true);
  m.hotkeyActive.set(false);
  app::AppSettings settings = m.settings.get();
  // Some shots switch the key to fn or to rightCommand. Starting from a third one makes the return
  // visible in "onboarding-3", and the filled report has to name this key in its text.
  settings.hotkey = app::HotkeyChoice::rightOption;
  // Not off, so that the history-off shot makes a real change and the restart shot after it can
  // show the old retention back.
  settings.historyRetention = HistoryRetention::sevenDays;
  m.settings.set(settings);
  const auto models = m.models.get();
  // The cases read row 0 with at(), which would throw on an empty list.
  ASSERT_EQ(models.size(), 1u);
  ASSERT_TRUE(models[0].recommended);
  const auto readiness = m.asrReadiness.get();
  const auto permissions = m.permissions.get();
  // Were everything granted from the start, "onboarding-1" and "onboarding-1-done" would show the
  // same permissions and the two checks would tell nothing apart.
  ASSERT_FALSE(permissions.allGranted());
  const InterfaceLanguage language = m.interfaceLanguage.get();
  const std::size_t days = insights->store().days().size();
  // The empty shots expect no days and no history rows, which means something only if there were
  // some to begin with.
  ASSERT_GT(days, 0u);
  ASSERT_GT(m.history.get().size(), 0u);

  run("", ui::Appearance::light, false);
  ASSERT_EQ(seen.size(), 54u);

  const app::PermissionsState granted{PermissionStatus::granted, PermissionStatus::granted, PermissionStatus::granted};
  auto statusOf = [](const Seen& s) { return s.models.at(0).status; };
  struct Case {
    const char* shot;
    std::function<void(const Seen&)> check;
  };
  // Rows are looked up by name, so their order here is free. A shot without a row, such as "icons"
  // or "settings-vocabulary", gets no state check in this test.
  const Case cases[] = {
      {"settings-general", [](const Seen& s) { EXPECT_EQ(s.tab, settings::SettingsTab::general); }},
      {"settings-insights", [](const Seen& s) { EXPECT_EQ(s.tab, settings::SettingsTab::insights); }},
      {"settings-about", [](const Seen& s) { EXPECT_EQ(s.tab, settings::SettingsTab::about); }},
      {"hud-learned-word",
       [&](const Seen& s) {
         EXPECT_EQ(s.state, DictationState::error("Tovik добавлено в словарь"));
         EXPECT_TRUE(s.noticeAction);
         ASSERT_TRUE(s.noticeCountdown.has_value());
         // A paused countdown keeps its remaining time, so the picture does not depend on when
         // within the run it is taken.
         EXPECT_TRUE(s.noticeCountdown->isPaused());
         EXPECT_DOUBLE_EQ(s.noticeCountdown->remaining(harness.clock.wallNow()), 5);
       }},
      {"hud-learned-word-long",
       [](const Seen& s) { EXPECT_EQ(s.state, DictationState::error("Kubernetes-Cont… добавлено в словарь")); }},
      {"onboarding-0", [](const Seen& s) { EXPECT_EQ(s.step, OnboardingStep::welcome); }},
      {"onboarding-1",
       [&](const Seen& s) {
         EXPECT_EQ(s.step, OnboardingStep::permissions);
         EXPECT_EQ(s.permissions, permissions);
       }},
      {"onboarding-1-done",
       [&](const Seen& s) {
         EXPECT_EQ(s.step, OnboardingStep::permissions);
         EXPECT_EQ(s.permissions, granted);
         EXPECT_TRUE(s.hotkeyActive);
       }},
      {"onboarding-2",
       [&](const Seen& s) {
         EXPECT_EQ(s.step, OnboardingStep::fnKey);
         EXPECT_EQ(s.permissions, permissions);
         // The shot before switched this on together with the permissions; both are back by now.
         EXPECT_FALSE(s.hotkeyActive);
         EXPECT_EQ(s.hotkey, app::HotkeyChoices::linuxDefault) << "the recommended key";
       }},
      {"onboarding-2-free", [](const Seen& s) { EXPECT_EQ(s.hotkey, app::HotkeyChoice::rightCommand) << "another key"; }},
      {"onboarding-3",
       [&](const Seen& s) {
         EXPECT_EQ(s.hotkey, app::HotkeyChoice::rightOption) << "put back";
         EXPECT_EQ(s.step, OnboardingStep::models);
         EXPECT_EQ(statusOf(s), ModelStatus::downloading(0.62));
         EXPECT_EQ(s.readiness, ASRReadiness::downloading());
       }},
      {"onboarding-3-preparing",
       [&](const Seen& s) {
         // The row and the readiness are set separately: the row has lost its 0.62 download again
         // while the readiness has gone on to preparing.
         EXPECT_EQ(s.models, models);
         EXPECT_EQ(s.readiness, ASRReadiness::preparing(true));
       }},
      {"onboarding-3-ready", [](const Seen& s) { EXPECT_EQ(s.readiness, ASRReadiness::ready()); }},
      {"onboarding-4", [&](const Seen& s) { EXPECT_EQ(s.readiness, readiness); }},
      {"onboarding-4-recording",
       [](const Seen& s) {
         EXPECT_EQ(s.step, OnboardingStep::practice);
         EXPECT_EQ(s.state, DictationState::recording(false));
       }},
      {"onboarding-5",
       [](const Seen& s) {
         EXPECT_EQ(s.step, OnboardingStep::improve);
         // The recording of the practice page has ended before this page is shown.
         EXPECT_EQ(s.state, DictationState::idle());
       }},
      {"onboarding-6", [](const Seen& s) { EXPECT_EQ(s.step, OnboardingStep::done); }},
      {"menu", [&](const Seen& s) { EXPECT_EQ(s.readiness, readiness); }},
      {"menu-preparing", [](const Seen& s) { EXPECT_EQ(s.readiness, ASRReadiness::preparing(true)); }},
      {"settings-about-preparing", [](const Seen& s) { EXPECT_EQ(s.readiness, ASRReadiness::preparing(true)); }},
      {"settings-about-failed",
       [](const Seen& s) {
         EXPECT_EQ(s.readiness, ASRReadiness::failed("Файлы модели неполные. Удалите модель и скачайте заново."));
       }},
      {"settings-about-downloading",
       [&](const Seen& s) {
         EXPECT_EQ(statusOf(s), ModelStatus::downloading(0.42));
         // Shows that the existing row had its status changed and was not replaced by a made-up
         // one.
         EXPECT_EQ(s.models.at(0).title, models.at(0).title) << "other fields unchanged";
         EXPECT_EQ(s.readiness, ASRReadiness::downloading());
       }},
      {"menu-nomodel",
       [&](const Seen& s) {
         EXPECT_EQ(statusOf(s), ModelStatus::notInstalled());
         EXPECT_EQ(s.readiness, ASRReadiness::notInstalled());
       }},
      {"settings-about-nomodel", [&](const Seen& s) { EXPECT_EQ(statusOf(s), ModelStatus::notInstalled()); }},
      {"settings-about-download-failed",
       [&](const Seen& s) {
         EXPECT_EQ(statusOf(s), ModelStatus::notInstalled());
         // The failure is a field beside the status: the row reads as not installed, just as in
         // "settings-about-nomodel", and this field is what sets the two apart.
         EXPECT_EQ(s.models.at(0).downloadFailure, ModelDownloadFailure::serverUnreachable());
       }},
      {"menu-download-failed",
       [](const Seen& s) { EXPECT_EQ(s.models.at(0).downloadFailure, ModelDownloadFailure::serverUnreachable()); }},
      {"onboarding-3-failed",
       [](const Seen& s) {
         EXPECT_EQ(s.step, OnboardingStep::models);
         EXPECT_EQ(s.models.at(0).downloadFailure, ModelDownloadFailure::serverUnreachable());
         EXPECT_EQ(s.readiness, ASRReadiness::notInstalled());
       }},
      {"settings-about-licenses",
       [&](const Seen& s) {
         // The first shot after the download and failure states, which run through
         // "onboarding-3-failed", so this is where the original rows must be back.
         EXPECT_EQ(s.models, models) << "restored after the models page";
         EXPECT_EQ(s.readiness, readiness);
       }},
      {"settings-about-usage", [](const Seen& s) { EXPECT_FALSE(s.sharing); }},
      {"settings-usage-on",
       [](const Seen& s) {
         EXPECT_TRUE(s.sharing);
         // Sharing is off in the shot before and in the one after, so these words belong to the
         // time it is switched on for this picture.
         EXPECT_EQ(s.wordsToday, 12) << "the demo dictation is counted";
       }},
      {"report",
       [](const Seen& s) {
         EXPECT_FALSE(s.sharing) << "restored";
         EXPECT_EQ(s.description, "");
         EXPECT_EQ(s.notice, std::nullopt);
       }},
      {"report-filled",
       [](const Seen& s) {
         // The sentence is built from the key in force, rightOption from the setup above, written
         // with a no-break space inside the key's name.
         EXPECT_EQ(s.description, "Например: после нажатия правого\u00A0Alt ничего не происходит в Telegram.")
             << "the key in use";
         EXPECT_EQ(s.notice, std::optional<std::string>("Письмо открыто в почте — проверьте и отправьте его."));
       }},
      {"settings-insights", [&](const Seen& s) { EXPECT_EQ(s.statisticsDays, days); }},
      {"settings-insights-empty",
       [](const Seen& s) {
         EXPECT_EQ(s.tab, settings::SettingsTab::insights);
         EXPECT_EQ(s.statisticsDays, 0u);
       }},
      {"settings-history-off",
       [](const Seen& s) {
         EXPECT_EQ(s.tab, settings::SettingsTab::history);
         EXPECT_EQ(s.retention, HistoryRetention::off);
         EXPECT_EQ(s.historyRows, 0u);
       }},
      {"settings-general-restart",
       [](const Seen& s) {
         EXPECT_TRUE(s.hotkeyNeedsRestart);
         EXPECT_EQ(s.retention, HistoryRetention::sevenDays);
         // The rows are back after the history-off shot, which showed none.
         EXPECT_GT(s.historyRows, 0u);
       }},
      {"onboarding-1-restart",
       [&](const Seen& s) {
         EXPECT_EQ(s.step, OnboardingStep::permissions);
         EXPECT_EQ(s.permissions, granted);
         EXPECT_TRUE(s.hotkeyNeedsRestart);
       }},
      {"settings-general-fn-busy",
       [&](const Seen& s) {
         // The restart shot of the first-run page had them granted; the settings pages after it
         // show the starting permissions again.
         EXPECT_EQ(s.permissions, permissions);
         EXPECT_FALSE(s.hotkeyNeedsRestart);
         EXPECT_EQ(s.hotkey, app::HotkeyChoice::fn);
         EXPECT_EQ(s.fnKeyIsFree, std::optional<bool>(false));
       }},
      {"settings-general-fn-free",
       [](const Seen& s) {
         EXPECT_EQ(s.hotkey, app::HotkeyChoice::fn);
         EXPECT_EQ(s.fnKeyIsFree, std::optional<bool>(true));
       }},
      {"settings-general-language",
       [&](const Seen& s) {
         // English turns into Russian; both Russian and the system setting turn into English.
         EXPECT_EQ(s.language, language == InterfaceLanguage::en ? InterfaceLanguage::ru : InterfaceLanguage::en);
         EXPECT_EQ(s.hotkey, app::HotkeyChoice::rightOption);
       }},
      {"hud-recording",
       [&](const Seen& s) {
         EXPECT_EQ(s.state, DictationState::recording(false));
         EXPECT_EQ(s.language, language) << "restored after the language shot";
         ASSERT_TRUE(s.undoCountdown.has_value());
         EXPECT_TRUE(s.undoCountdown->isPaused());
         // Held at 2.5 seconds by the pause, so reading the wall clock at any moment of the run
         // gives the same remainder.
         EXPECT_DOUBLE_EQ(s.undoCountdown->remaining(harness.clock.wallNow()), 2.5);
       }},
      {"menu-recording", [](const Seen& s) { EXPECT_EQ(s.state, DictationState::recording(false)); }},
      {"hud-locked", [](const Seen& s) { EXPECT_EQ(s.state, DictationState::recording(true)); }},
      {"menu-locked", [](const Seen& s) { EXPECT_EQ(s.state, DictationState::recording(true)); }},
      {"hud-transcribing", [](const Seen& s) { EXPECT_EQ(s.state, DictationState::transcribing()); }},
      {"hud-cleaning", [](const Seen& s) { EXPECT_EQ(s.state, DictationState::cleaning()); }},
      {"hud-error", [](const Seen& s) { EXPECT_EQ(s.state, DictationState::error("Не удалось распознать речь")); }},
      {"hud-cancelled",
       [](const Seen& s) {
         EXPECT_EQ(s.state, DictationState::cancelled());
         EXPECT_TRUE(s.undoCountdown.has_value());
       }},
      {"hud-error-long",
       [](const Seen& s) { EXPECT_EQ(s.state, DictationState::error("Включите «Специальные возможности»")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shot);
    // A name that matches no shot fails inside shot(); the check then runs on the empty record and
    // the loop goes on to the next row.
    c.check(shot(std::string(c.shot) + ".png"));
  }
}

TEST_F(SnapshotCatalogueTest, EverythingIsPutBackAfterwards) {
  AppViewModel& m = *vm;
  app::AppSettings settings = m.settings.get();
  settings.hotkey = app::HotkeyChoice::rightOption;
  // A retention that keeps history, so the rows emptied for the history-off shot have to return
  // for the comparison below.
  settings.historyRetention = HistoryRetention::thirtyDays;
  m.settings.set(settings);
  m.fnKeyIsFree.set(true);
  // The state test above starts with this off. Starting with it on covers the other direction: a
  // restore that simply switched it off would fail here.
  m.hotkeyActive.set(true);
  // With English as the start, the language shot has to go to Russian and come back.
  m.interfaceLanguage.set(InterfaceLanguage::en);
  const app::AppSettings settingsBefore = m.settings.get();
  const auto historyBefore = m.history.get();
  const auto permissionsBefore = m.permissions.get();
  const auto modelsBefore = m.models.get();
  const auto readinessBefore = m.asrReadiness.get();
  const auto vocabularyBefore = m.vocabulary.get();
  // Cut down to one day, so that a run which restored the old statistics would differ from one
  // which computed them anew. front() relies on the demo data having at least one day.
  insights->store().replaceAll({insights->store().days().front()});
  // Takes out what the setup caused, so the event check at the end looks at the run itself.
  harness.take();

  run("", ui::Appearance::light, false);

  EXPECT_EQ(m.settings.get(), settingsBefore) << "retention, the dictation key, sharing";
  EXPECT_EQ(m.history.get(), historyBefore);
  EXPECT_EQ(m.permissions.get(), permissionsBefore);
  EXPECT_EQ(m.fnKeyIsFree.get(), std::optional<bool>(true));
  EXPECT_TRUE(m.hotkeyActive.get());
  EXPECT_EQ(m.interfaceLanguage.get(), InterfaceLanguage::en);
  EXPECT_EQ(m.models.get(), modelsBefore);
  EXPECT_EQ(m.asrReadiness.get(), readinessBefore);
  EXPECT_EQ(m.vocabulary.get(), vocabularyBefore);
  EXPECT_EQ(m.dictationState.get(), DictationState::idle());
  EXPECT_FALSE(m.undoCountdown.get().has_value());
  EXPECT_FALSE(m.hudNoticeAction.get().has_value());
  EXPECT_FALSE(m.hotkeyNeedsRestart.get());
  // Compared with the demo levels and not with a copy from before: the run leaves its levels in
  // place.
  EXPECT_EQ(m.audioLevelHistory.get(), catalogue::demoLevels());
  // The run visits several settings tabs and has to finish on the general one.
  EXPECT_EQ(selection.tab(), settings::SettingsTab::general);
  // The statistics end with freshly computed demo days, not with what they held.
  EXPECT_EQ(insights->store().days(), InsightsService::sampleDays(harness.clock.wallNow(), DayCalendar::current()));
  // Sharing was off: switching it back off dropped the demo dictation.
  EXPECT_FALSE(harness.telemetry.isEnabled());
  EXPECT_FALSE(harness.telemetry.store().state().today.has_value());
  // The interface language changed through the member alone: nothing stored for the next launch.
  for (const std::string& event : harness.take()) EXPECT_NE(event, "write:AppleLanguages");
}

TEST_F(SnapshotCatalogueTest, TheLanguageShotAlwaysShowsTheOtherLanguage) {
  for (InterfaceLanguage before : {InterfaceLanguage::system, InterfaceLanguage::ru, InterfaceLanguage::en}) {
    vm->interfaceLanguage.set(before);
    // shot() returns the first match, so without this the second and third passes would read the
    // record of the first.
    seen.clear();
    run("", ui::Appearance::light, false);
    EXPECT_EQ(shot("settings-general-language.png").language,
              before == InterfaceLanguage::en ? InterfaceLanguage::ru : InterfaceLanguage::en);
    EXPECT_EQ(vm->interfaceLanguage.get(), before);
  }
}

TEST_F(SnapshotCatalogueTest, WithoutModelRowsTheRowChangesChangeNothingButTheReadinessChangesStill) {
  // With no row to change, the row steps have nothing to work on, while the readiness is a value
  // of its own and must still follow each state.
  vm->models.set({});
  const ASRReadiness before = vm->asrReadiness.get();
  run("", ui::Appearance::light, false);
  for (const Seen& s : seen) EXPECT_TRUE(s.models.empty()) << s.file;
  EXPECT_EQ(shot("onboarding-3.png").readiness, ASRReadiness::downloading());
  EXPECT_EQ(shot("settings-about-downloading.png").readiness, ASRReadiness::downloading());
  EXPECT_EQ(shot("menu-nomodel.png").readiness, ASRReadiness::notInstalled());
  // The restore must not bring a row into being either.
  EXPECT_TRUE(vm->models.get().empty());
  EXPECT_EQ(vm->asrReadiness.get(), before);
}

TEST(SnapshotDemoLevelsTest, FortyEightLevelsFromPointThreeWithinPointThreeToOne) {
  const std::vector<float> levels = catalogue::demoLevels();
  ASSERT_EQ(levels.size(), 48u);
  EXPECT_EQ(levels[0], 0.3f);
  for (float level : levels) {
    // The formula adds 0.3 to a product of 0.7 and two factors between 0 and 1, so the sum runs
    // from 0.3 to 1.
    EXPECT_GE(level, 0.3f);
    EXPECT_LE(level, 1.0f);
  }
  // Worked out: |sin 3.0| is about 0.141, times 0.7 gives 0.0988; 0.5 * sin 0.85 + 0.5 is about
  // 0.876; their product plus 0.3 is about 0.3865. The sum is done in double and narrowed once at
  // the end, since the comparison is exact.
  EXPECT_EQ(levels[5], static_cast<float>(std::abs(std::sin(3.0)) * 0.7 * (0.5 * std::sin(0.85) + 0.5) + 0.3));
}

// The level bars of a HUD state shot stand at the demo levels' heights where the shot is held,
// not at the floor they start from.
TEST_F(SnapshotCatalogueTest, AHUDStateShotShowsTheDemoLevelsNotTheFloor) {
  // An ASSERT inside the callback leaves the callback alone, not the test. The flag is set on its
  // last line, so it also shows that the callback was reached and ran to its end.
  bool looked = false;
  run("", ui::Appearance::light, false, [&](QWidget& view, const std::string& name) {
    if (name != "hud-recording") return;
    const QImage image = DebugSnapshots::render(view, ui::Appearance::light);
    tovik::testing::saveForReview(image, tovik::testing::currentTestName() + "-hud-recording");
    auto* bars = view.findChild<hud::WaveformView*>();
    ASSERT_NE(bars, nullptr);
    const std::vector<double> targets = bars->targetHeights();
    ASSERT_FALSE(targets.empty());
    // The lowest target stands in for the floor. Bars that were all equally tall would make the
    // comparison with the shown heights pass without showing any levels.
    const double floor = *std::min_element(targets.begin(), targets.end());
    EXPECT_GT(*std::max_element(targets.begin(), targets.end()), floor + 1) << "the demo levels differ";
    ASSERT_TRUE(DebugSnapshots::holdTime().has_value());
    // The freeze has to live while the heights are read; it ends with the callback. Without it the
    // bars would be read at the driver's current time and not at the moment the shot is held.
    ui::MotionDriver::Freeze held = driver.freezeAt(*DebugSnapshots::holdTime());
    const std::vector<double> shown = bars->shownHeights();
    ASSERT_EQ(shown.size(), targets.size());
    for (std::size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i], targets[i], 1e-6) << i;
    looked = true;
  });
  EXPECT_TRUE(looked);
}

// Views that keep their own look whatever the run's appearance, and the pieces only shots have.
TEST_F(SnapshotCatalogueTest, TheFirstRunWindowStaysDarkTheBadgeStripHasTwoRowsAndTheSheetKnowsItsSize) {
  int looked = 0;
  run("", ui::Appearance::light, false, [&](QWidget& view, const std::string& name) {
    if (name == "onboarding-0") {
      // Rendered light on purpose: the dark canvas colour has to come out all the same, near the
      // top left corner and near the right edge of the 720 point width.
      const QImage image = DebugSnapshots::render(view, ui::Appearance::light);
      EXPECT_TRUE(tovik::testing::colorNear(tovik::testing::pixelAt(image, {2, 2}), ui::Site::canvas));
      EXPECT_TRUE(tovik::testing::colorNear(tovik::testing::pixelAt(image, {717, 300}), ui::Site::canvas));
      ++looked;
    } else if (name == "menubar-icon") {
      // Here the render is dark, yet the upper row must stay light and the lower one dark, as each
      // row stands for a menu bar of its own.
      const QImage image = DebugSnapshots::render(view, ui::Appearance::dark);
      EXPECT_TRUE(tovik::testing::colorNear(tovik::testing::pixelAt(image, {1, 1}), QColor::fromRgbF(0.93f, 0.93f, 0.93f)));
      EXPECT_TRUE(tovik::testing::colorNear(tovik::testing::pixelAt(image, {1, 47}), QColor::fromRgbF(0.16f, 0.16f, 0.16f)));
      // Four separate marks in each row: runs of tinted pixels along the rows' middle line.
      for (int row : {0, 1}) {
        // The row's own ground, taken one point inside its corner: y 1 for the first row and y 25
        // for the second.
        const QColor ground = tovik::testing::pixelAt(image, {1, row * 24.0 + 1});
        int marks = 0;
        bool inside = false;
        // Half a point is one pixel at this scale. A column counts as tinted if one pixel in the
        // row's middle 12 points differs from the ground by more than 40, and a mark begins where
        // a tinted column follows an untinted one.
        for (double x = 0; x < 220; x += 0.5) {
          bool tinted = false;
          for (double y = row * 24.0 + 6; y < row * 24.0 + 18 && !tinted; y += 0.5) {
            tinted = !tovik::testing::colorNear(tovik::testing::pixelAt(image, {x, y}), ground, 40);
          }
          if (tinted && !inside) ++marks;
          inside = tinted;
        }
        // At least four and not exactly four, because a mark with a vertical gap in its drawing is
        // counted more than once.
        EXPECT_GE(marks, 4) << "row " << row;
      }
      ++looked;
    } else if (name == "settings-about-uninstall") {
      auto* sheet = qobject_cast<settings::UninstallConfirmSheet*>(&view);
      ASSERT_NE(sheet, nullptr);
      EXPECT_EQ(sheet->shownSize(), std::optional<std::int64_t>(864'000'000));
      // The size must already be filled in when the shot is taken, so the picture does not catch
      // the sheet while it is still measuring.
      EXPECT_FALSE(sheet->isMeasuring());
      ++looked;
    } else if (name.rfind("menu", 0) == 0 && name != "menubar-icon") {
      // "menubar-icon" begins with the same letters but was dealt with in an earlier branch, so
      // the names arriving here are the menu panels.
      EXPECT_NE(qobject_cast<hud::MenuBarView*>(&view), nullptr) << name;
      ++looked;
    }
  });
  // The callback skips names it does not know, so a renamed shot would drop its checks without a
  // sound if the visits were not counted.
  EXPECT_EQ(looked, 3 + 6) << "three pieces and six menu panels";
}

// A settings page and the about page's form are shown whole, however long this build's pages
// run; a shot of fixed size holds its whole view.
TEST_F(SnapshotCatalogueTest, EveryPageIsShownWhole) {
  int looked = 0;
  run("", ui::Appearance::light, false, [&](QWidget& view, const std::string& name) {
    const QImage image = DebugSnapshots::render(view, ui::Appearance::light);
    // From pixels back to points, since widget positions are in points: 1520 pixels at a ratio of
    // 2 are 760.
    const double height = image.height() / image.devicePixelRatio();
    QWidget* page = nullptr;
    // Tried from the outside in: the page of a settings window, then an about page held by some
    // other view, then the usage card. Views with none of these are left out of the count.
    if (auto* window = qobject_cast<settings::SettingsView*>(&view)) page = window->page();
    if (!page) page = view.findChild<settings::AboutSettingsView*>();
    if (!page) page = view.findChild<settings::UsageStatisticsCard*>();
    if (!page) return;
    // mapTo() puts the page's lower edge in the coordinates of the whole view, however deeply the
    // page is nested.
    const int bottom = page->mapTo(&view, QPoint(0, page->height())).y();
    // A page that was not laid out would have next to no height and would pass the check below for
    // the wrong reason.
    EXPECT_GT(page->height(), 100) << name;
    EXPECT_LE(bottom, height) << name << ": the page ends below the shot";
    ++looked;
  });
  // 16 settings windows: five tabs, five model states of the about page, and the empty,
  // history-off, restart, two fn and language shots. Then the licenses and usage forms, and the
  // card of "settings-usage-on".
  EXPECT_EQ(looked, 16 + 2 + 1) << "the settings pages, the about page's form, the usage card";
}

// The history page's shots, with dictations and with the history off, keep the page's own
// gaps (24 as drawn: header to the retention card, to the search row, to the list or empty
// card), light, dark and in English; the frame's spare height stays below the page.
TEST_F(SnapshotCatalogueTest, TheHistoryShotsKeepThePagesOwnGaps) {
  struct Run {
    ui::Appearance appearance;
    app::UiLanguage language;
  };
  for (const Run r : {Run{ui::Appearance::light, app::UiLanguage::ru}, Run{ui::Appearance::dark, app::UiLanguage::ru},
                      Run{ui::Appearance::light, app::UiLanguage::en}}) {
    SCOPED_TRACE(app::Localization::localeTag(r.language) +
                 (r.appearance == ui::Appearance::dark ? " dark" : " light"));
    // Lives for one pass of the loop, so the texts are laid out in that pass's language.
    app::testing::LanguageGuard guard(r.language);
    seen.clear();
    int looked = 0;
    run("", r.appearance, false, [&](QWidget& view, const std::string& name) {
      if (name != "settings-history" && name != "settings-history-off") return;
      SCOPED_TRACE(name);
      ++looked;
      const QImage image = DebugSnapshots::render(view, r.appearance);
      // The static cast rests on the two names let through above being settings windows. The inner
      // cast then gives null if the window stands on another page.
      auto* page = qobject_cast<settings::HistorySettingsView*>(static_cast<settings::SettingsView&>(view).page());
      ASSERT_NE(page, nullptr);
      // A plain widget is measured by its whole box, but a card by the rectangle it paints, since
      // the gaps are meant as drawn and the two need not be the same. Both are moved into the
      // view's coordinates so that they can be subtracted.
      const auto rect = [&view](const QWidget* w) { return QRectF(QRect(w->mapTo(&view, QPoint(0, 0)), w->size())); };
      const auto drawn = [&view](const ui::Card* card) {
        return card->cardRect().translated(QPointF(card->mapTo(&view, QPoint(0, 0))));
      };
      const ui::Card* retention = nullptr;
      for (const ui::Card* card : page->findChildren<ui::Card*>()) {
        // The retention card is found by exclusion: it is the one that is neither the list nor the
        // empty card. If the page gains another card this has to change, as the last one found
        // would be taken.
        if (card != page->listCard() && card != page->emptyCard()) retention = card;
      }
      ASSERT_NE(retention, nullptr);
      const bool listed = page->listBox()->isShown();
      EXPECT_EQ(listed, name == "settings-history");
      // The header's text, as tall as its lines, and its room below.
      const ui::TextLabel* subtitle = page->findChild<settings::PageHeader*>()->subtitleLabel();
      QRectF header = rect(subtitle);
      // The layout may give the label more room than its lines need. Taking the height its text
      // has at this width leaves such extra room in the measured gap, where the check below can
      // see it.
      header.setHeight(subtitle->heightForWidth(subtitle->width()) + settings::PageHeader::kBottomPadding);
      const QRectF card = drawn(retention);
      const QRectF search = rect(page->findChild<settings::HistorySearchField*>());
      // One of the two cards fills this place, depending on whether there are dictations to list.
      const QRectF results = drawn(listed ? page->listCard() : page->emptyCard());
      const int gap = settings::HistorySettingsView::kSpacing;
      EXPECT_NEAR(card.top() - header.bottom(), gap, 0.5) << "header to the card";
      EXPECT_NEAR(search.top() - card.bottom(), gap, 0.5) << "card to the search";
      EXPECT_NEAR(results.top() - search.bottom(), gap, 0.5) << "search to the list";
      // Where the cards are drawn: the page's background just outside their tops, their surface inside.
      const QColor background = ui::Color::tovikBackground.resolve(r.appearance);
      const QColor surface = ui::Color::tovikSurface.resolve(r.appearance);
      using tovik::testing::colorNear, tovik::testing::pixelAt;
      for (const QRectF& c : {card, results}) {
        // The geometry alone would pass for a card that is placed but not painted there, so the
        // pixels three points outside and inside the top edge are compared too.
        EXPECT_TRUE(colorNear(pixelAt(image, {c.center().x(), c.top() - 3}), background, 3));
        EXPECT_TRUE(colorNear(pixelAt(image, {c.center().x(), c.top() + 3}), surface, 3));
      }
      // At least 32 points must stay free under the last card. A layout that spread the spare
      // height between the parts would use them up.
      EXPECT_LE(results.bottom(), image.height() / image.devicePixelRatio() - 32) << "the spare height below the page";
    });
    EXPECT_EQ(looked, 2);
  }
}

// These two runs check just that every shot gives an image; their use is the saved pictures.
// Suffix and appearance are passed as a pair, because the catalogue does not derive one from the
// other.
TEST_F(SnapshotCatalogueTest, ReviewLight) { run("", ui::Appearance::light, true); }
TEST_F(SnapshotCatalogueTest, ReviewDark) { run("-dark", ui::Appearance::dark, true); }

// The texts a shot shows, as far as its widgets hold them: labels, buttons, fields, read-only
// texts and the accessible names and descriptions of what is visible; and the HUD's message.
std::vector<std::string> shownTexts(QWidget& view, const AppViewModel& model) {
  std::vector<std::string> texts;
  auto add = [&texts](const QString& text) {
    if (!text.isEmpty()) texts.push_back(text.toStdString());
  };
  QList<QWidget*> widgets = view.findChildren<QWidget*>();
  // findChildren() leaves out the widget it is called on, and the view can carry an accessible
  // name or a text itself.
  widgets.prepend(&view);
  for (QWidget* widget : widgets) {
    // Asks whether the widget would show if the view did, which works for a view that is not on
    // screen, where isVisible() would be false throughout.
    if (widget != &view && !widget->isVisibleTo(&view)) continue;
    add(widget->accessibleName());
    add(widget->accessibleDescription());
    // Separate tests and not a chain, so one widget can add several texts and the same words may
    // be listed twice. The total is a count of readings, not of different texts.
    if (auto* label = qobject_cast<ui::TextLabel*>(widget)) add(label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) add(button->text());
    if (auto* reading = qobject_cast<ui::ReadOnlyTextView*>(widget)) add(reading->text());
    if (auto* editor = qobject_cast<QPlainTextEdit*>(widget)) add(editor->toPlainText());
  }
  // Taken from the state and not from a widget, so it is added for whatever view is being saved
  // while an error is set.
  if (model.dictationState.get().kind() == DictationState::Kind::error) texts.push_back(model.dictationState.get().message());
  return texts;
}

// No shot, in Russian or in English, shows a word of the platform the program was first
// written for; and the first-run key page's two shots show two states.
TEST_F(SnapshotCatalogueTest, NoShotNamesTheOriginalPlatformsThingsAndTheKeyShotsDiffer) {
  for (app::UiLanguage language : {app::UiLanguage::ru, app::UiLanguage::en}) {
    SCOPED_TRACE(app::Localization::localeTag(language));
    app::testing::LanguageGuard guard(language);
    seen.clear();
    std::map<std::string, QImage> keyPage;
    std::size_t texts = 0;
    run("", ui::Appearance::light, false, [&](QWidget& view, const std::string& name) {
      for (const std::string& text : shownTexts(view, *vm)) {
        ++texts;
        const std::optional<std::string> word = app::testing::foreignWord(text);
        // The streamed part is evaluated only when the expectation fails, so the optional holds a
        // word whenever it is dereferenced.
        EXPECT_FALSE(word.has_value()) << name << ": «" << *word << "» in: " << text;
      }
      if (name == "onboarding-2" || name == "onboarding-2-free") keyPage[name] = DebugSnapshots::render(view, ui::Appearance::light);
    });
    // An empty walk would find no foreign word and pass. A floor of a thousand readings per
    // language shows that the texts were really collected.
    EXPECT_GT(texts, 1000u) << "the shots' texts were read";
    // Asserted first, since operator[] would otherwise add a null image for an absent name. The
    // comparison after it is by content, so the two pictures must differ in what they show.
    ASSERT_EQ(keyPage.size(), 2u);
    EXPECT_NE(keyPage["onboarding-2"], keyPage["onboarding-2-free"]);
  }
}

}  // namespace
}  // namespace tovik::snapshots
