#include "app/snapshots/SnapshotCatalogue.h"

#include <chrono>
#include <cmath>

#include "app/model/AppViewModel.h"
#include "app/model/Localization.h"
#include "app/model/TovikBackend.h"
#include "core/async/Clock.h"
#include "core/dictation/UndoCountdown.h"
#include "core/support/Uuid.h"
// Qt's after the engine's: its keyword macros (emit) would break them.
#include <QWidget>

#include "app/hud/HUDPresentation.h"
#include "app/hud/HUDView.h"
#include "app/settings/SettingsTab.h"
#include "app/settings/SettingsView.h"
#include "app/snapshots/IconSheet.h"

namespace tovik::snapshots {
namespace catalogue {
namespace {

using app::AppViewModel;

// A frame of fixed size with the view centred in it at the size it asks for (never larger than
// the frame).
class CentredFrame final : public QWidget {
 public:
  CentredFrame(std::unique_ptr<QWidget> view, QSize frame) : view_(view.release()) {
    view_->setParent(this);
    setFixedSize(frame);
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    const QSize size = view_->sizeHint().boundedTo(this->size());
    view_->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
  }

 private:
  QWidget* view_;
};

// A countdown of `duration` seconds that started `elapsed` seconds ago, paused now: its fill
// stands still with the rest left.
UndoCountdown pausedCountdown(const Clock& clock, double duration, double elapsed) {
  const Date now = clock.wallNow();
  UndoCountdown countdown(duration, now - std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(elapsed)));
  countdown.pause(now);
  return countdown;
}

AppViewModel& model(CatalogueRun& run) { return run.context.model; }

void feedDemoLevels(AppViewModel& vm) {
  for (float level : demoLevels()) vm.audioLevel.set(level);
}

template <class Change>
void editSettings(AppViewModel& vm, Change change) {
  app::AppSettings next = vm.settings.get();
  change(next);
  vm.settings.set(next);
}

// --- the forms -----------------------------------------------------------------------------------

// The settings window at `tab`, selecting it in the shared selection; 780 wide.
Shot settingsPage(std::string name, settings::SettingsTab tab, int height, std::function<void(CatalogueRun&)> before = {},
                  std::function<void(CatalogueRun&)> after = {}) {
  return Shot{std::move(name), QSize(780, height), std::move(before),
              [tab](CatalogueRun& run) -> std::unique_ptr<QWidget> {
                const ShotContext& c = run.context;
                c.selection.setTab(tab);
                return std::make_unique<settings::SettingsView>(
                    c.bridge, settings::SettingsEnvironment{c.executor, c.clock}, tab, c.selection);
              },
              std::move(after)};
}

// The HUD pill over the run's current presentation, centred in its frame.
std::unique_ptr<QWidget> hudForm(CatalogueRun& run, QSize frame) {
  const ShotContext& c = run.context;
  auto view = std::make_unique<hud::HUDView>(c.model, *run.presentation, c.clock, c.executor);
  view->refreshNow();
  return std::make_unique<CentredFrame>(std::move(view), frame);
}

std::shared_ptr<hud::HUDPresentation> shownPresentation() {
  auto presentation = std::make_shared<hud::HUDPresentation>();
  presentation->phase.set(hud::HUDPresentation::Phase::shown);
  return presentation;
}

// --- the learned-word notices --------------------------------------------------------------------

struct LearnedWordCase {
  const char* shot;
  const char* oldWord;
  const char* newWord;
};
constexpr LearnedWordCase kLearnedWords[] = {
    {"hud-learned-word", "Tovic", "Tovik"},
    {"hud-learned-word-long", "Kubernetes Controller", "Kubernetes-ControllerManagerOperator"},
};

Shot learnedWordShot(const LearnedWordCase& learned) {
  constexpr QSize frame(560, 120);
  return Shot{learned.shot, frame,
              [learned](CatalogueRun& run) {
                app::LearnedWord word{CorrectionCandidate(learned.oldWord, learned.newWord, false),
                                      VocabularyLearnChange::createdEntry(Uuid::random())};
                const UndoCountdown countdown = pausedCountdown(run.context.clock, 8, 3);
                run.presentation = shownPresentation();
                // The state first: a change of state clears the notice's action and countdown.
                model(run).dictationState.set(DictationState::error(word.message()));
                model(run).hudNoticeAction.set(app::HUDNoticeAction::undo(std::move(word)));
                model(run).hudNoticeCountdown.set(countdown);
              },
              [frame](CatalogueRun& run) { return hudForm(run, frame); },
              [](CatalogueRun& run) { model(run).dictationState.set(DictationState::idle()); }};
}

// --- the HUD states ------------------------------------------------------------------------------

void appendHUDStates(std::vector<Shot>& shots) {
  constexpr QSize frame(520, 120);
  const std::vector<HUDCase> cases = hudCases();
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const HUDCase& c = cases[index];
    const bool first = index == 0, last = index + 1 == cases.size();
    shots.push_back(Shot{
        std::string("hud-") + c.name, frame,
        [state = c.state, first](CatalogueRun& run) {
          if (first) {
            run.presentation = shownPresentation();
            model(run).undoCountdown.set(pausedCountdown(run.context.clock, 4, 1.5));
          }
          model(run).dictationState.set(state);
          feedDemoLevels(model(run));
        },
        [frame](CatalogueRun& run) { return hudForm(run, frame); },
        [last](CatalogueRun& run) {
          if (!last) return;
          model(run).dictationState.set(DictationState::idle());
          model(run).undoCountdown.set(std::nullopt);
        }});
    // The menu panel's shot after each recording case joins here once the panel exists.
  }
}

std::vector<Shot> makeShots() {
  using settings::SettingsTab;
  std::vector<Shot> shots;
  shots.push_back(settingsPage("settings-general", SettingsTab::general, 1060));
  for (const LearnedWordCase& learned : kLearnedWords) shots.push_back(learnedWordShot(learned));
  shots.push_back(Shot{"icons", std::nullopt, {}, [](CatalogueRun&) { return std::make_unique<IconSheet>(); }, {}});

  shots.push_back(settingsPage(
      "settings-general-restart", SettingsTab::general, 760,
      [](CatalogueRun& run) { model(run).hotkeyNeedsRestart.set(true); },
      // The restart hint's flag goes back to false once the first-run permissions shot that
      // also shows it has been taken.
      [](CatalogueRun& run) { model(run).hotkeyNeedsRestart.set(false); }));
  shots.push_back(settingsPage("settings-general-fn-busy", SettingsTab::general, 760, [](CatalogueRun& run) {
    AppViewModel& vm = model(run);
    run.savedFnKeyIsFree = vm.fnKeyIsFree.get();
    run.savedHotkey = vm.settings.get().hotkey;
    editSettings(vm, [](app::AppSettings& settings) { settings.hotkey = app::HotkeyChoice::fn; });
    vm.fnKeyIsFree.set(false);
  }));
  shots.push_back(settingsPage(
      "settings-general-fn-free", SettingsTab::general, 760,
      [](CatalogueRun& run) { model(run).fnKeyIsFree.set(true); },
      [](CatalogueRun& run) {
        AppViewModel& vm = model(run);
        vm.fnKeyIsFree.set(run.savedFnKeyIsFree);
        if (run.savedHotkey) {
          const app::HotkeyChoice hotkey = *run.savedHotkey;
          editSettings(vm, [hotkey](app::AppSettings& settings) { settings.hotkey = hotkey; });
        }
      }));
  shots.push_back(settingsPage(
      "settings-general-language", SettingsTab::general, 760,
      [](CatalogueRun& run) {
        AppViewModel& vm = model(run);
        run.savedLanguage = vm.interfaceLanguage.get();
        // Through the member itself: the choice is not stored for the next launch.
        vm.interfaceLanguage.set(*run.savedLanguage == app::InterfaceLanguage::en ? app::InterfaceLanguage::ru
                                                                                  : app::InterfaceLanguage::en);
      },
      [](CatalogueRun& run) {
        if (run.savedLanguage) model(run).interfaceLanguage.set(*run.savedLanguage);
      }));
  appendHUDStates(shots);
  return shots;
}

}  // namespace

const std::vector<Shot>& shots() {
  static const std::vector<Shot> table = makeShots();
  return table;
}

std::vector<std::string> shotNames() {
  std::vector<std::string> names;
  for (const Shot& shot : shots()) names.push_back(shot.name);
  return names;
}

std::vector<float> demoLevels() {
  std::vector<float> levels;
  for (int i = 0; i < 48; ++i) {
    const double x = i;
    levels.push_back(static_cast<float>(std::abs(std::sin(0.6 * x)) * 0.7 * (0.5 * std::sin(0.17 * x) + 0.5) + 0.3));
  }
  return levels;
}

std::vector<HUDCase> hudCases() {
  return {
      {"recording", DictationState::recording(false), true},
      {"locked", DictationState::recording(true), true},
      {"transcribing", DictationState::transcribing(), false},
      {"cleaning", DictationState::cleaning(), false},
      {"error", DictationState::error(app::tr("Не удалось распознать речь")), false},
      {"cancelled", DictationState::cancelled(), false},
      {"error-long", DictationState::error(app::tr("Включите «Универсальный доступ»")), false},
  };
}

}  // namespace catalogue

void DebugSnapshots::renderAll(const ShotContext& context, const std::filesystem::path& folder,
                               const std::string& suffix) {
  CatalogueRun run{context, {}, {}, {}, {}};
  for (const Shot& shot : catalogue::shots()) {
    if (shot.before) shot.before(run);
    {
      std::unique_ptr<QWidget> view = shot.view(run);
      if (shot.frame) view->setFixedSize(*shot.frame);
      context.save(*view, folder / (shot.name + suffix + ".png"));
    }
    if (shot.after) shot.after(run);
  }
}

}  // namespace tovik::snapshots
