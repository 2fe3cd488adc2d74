// The HUD's shots: the learned-word notices and every dictation state, each recording state
// followed by the menu panel that shows it.
#include "app/snapshots/ShotForms.h"

#include "core/support/Uuid.h"

namespace tovik::snapshots::forms {
namespace {

struct LearnedWordCase {
  const char* shot;
  const char* oldWord;
  const char* newWord;
};
constexpr LearnedWordCase kLearnedWords[] = {
    {"hud-learned-word", "Tovic", "Tovik"},
    {"hud-learned-word-long", "Kubernetes Controller", "Kubernetes-ControllerManagerOperator"},
};

}  // namespace

std::vector<Shot> learnedWordShots() {
  constexpr QSize frame(560, 120);
  std::vector<Shot> shots;
  for (const LearnedWordCase& learned : kLearnedWords) {
    shots.push_back(Shot{learned.shot, frame,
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
                         [frame](CatalogueRun& run) { return hud(run, frame); },
                         [](CatalogueRun& run) { model(run).dictationState.set(DictationState::idle()); }});
  }
  return shots;
}

// One presentation and one paused undo offer for every case; the demo levels fed anew for each,
// so the waveform shows the same shape whatever the state.
std::vector<Shot> hudStateShots() {
  constexpr QSize frame(520, 120);
  const std::vector<catalogue::HUDCase> cases = catalogue::hudCases();
  std::vector<Shot> shots;
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const catalogue::HUDCase& c = cases[index];
    const bool first = index == 0, last = index + 1 == cases.size();
    shots.push_back(Shot{std::string("hud-") + c.name, frame,
                         [state = c.state, first](CatalogueRun& run) {
                           if (first) {
                             run.presentation = shownPresentation();
                             model(run).undoCountdown.set(pausedCountdown(run.context.clock, 4, 1.5));
                           }
                           model(run).dictationState.set(state);
                           feedDemoLevels(model(run));
                         },
                         [frame](CatalogueRun& run) { return hud(run, frame); },
                         {}});
    if (c.menuShot) shots.push_back(menuPanel(std::string("menu-") + c.name));
    if (last) {
      shots.back().after = [](CatalogueRun& run) {
        model(run).dictationState.set(DictationState::idle());
        model(run).undoCountdown.set(std::nullopt);
      };
    }
  }
  return shots;
}

}  // namespace tovik::snapshots::forms
