// Learning the user's corrections of dictated words: when a watch runs after a delivery,
// which fixes are learned into the user's vocabulary, the learned-word notice with its undo,
// and undoing a learned word (remembered for this run, so the same fix is not learned again).
#include "app/backend/RealBackend.h"

#include <algorithm>

#include "app/backend/DictationVocabulary.h"

namespace tovik::app {

// Only for the dictation started last, typed into the application it was meant for, and
// never into this program itself.
void RealBackend::watchForCorrection(const DictationRecord& record) {
  auto viewModel = model();
  if (!viewModel) return;
  if (!viewModel->settings.get().suggestCorrections) return;
  if (!record.inserted) return;
  if (!delivering_ || delivering_->number != dictationsStarted_) return;
  if (!delivering_->target) return;
  const FrontmostApp target = *delivering_->target;
  if (target.bundleID != record.targetAppBundleID) return;
  if (target.processID == deps_.processID) return;
  const std::weak_ptr<RealBackend> self = weak_from_this();
  correctionWatcher_->start(
      record.cleanedText, target.processID,
      [self](const std::string& oldText, const std::string& newText) {
        auto backend = self.lock();
        return !backend || backend->isKnownCorrection(oldText, newText);
      },
      [self](const CorrectionCandidate& candidate) {
        auto backend = self.lock();
        if (!backend) return;
        auto viewModel = backend->model();
        if (viewModel && viewModel->settings.get().suggestCorrections) backend->learnCorrection(candidate);
      });
}

bool RealBackend::isKnownCorrection(const std::string& oldText, const std::string& newText) const {
  if (vocabularyStore_.userVocabulary().knowsCorrection(oldText, newText)) return true;
  const CorrectionCandidate asked(oldText, newText, false);
  return std::find(undoneCorrections_.begin(), undoneCorrections_.end(), asked) != undoneCorrections_.end();
}

void RealBackend::learnCorrection(const CorrectionCandidate& candidate) {
  const std::optional<VocabularyLearnChange> change = vocabularyStore_.learn(candidate.oldText, candidate.newText);
  if (!change) return;
  vocabularyDidChangeFromLearning();
  log("Correction: added");
  showLearnedNotice(LearnedWord{candidate, *change});
}

// Through the view model's rows when they differ (its hook stores them, saves the file and
// rebuilds the cleaner); otherwise directly. A file that cannot be written changes nothing
// here: the vocabulary in memory and the cleaner are the ones in use.
void RealBackend::vocabularyDidChangeFromLearning() {
  std::vector<VocabularyRow> rows = vocabularyRows(vocabularyStore_.userVocabulary());
  if (auto viewModel = model(); viewModel && viewModel->vocabulary.get() != rows) {
    learningVocabulary_ = true;
    viewModel->vocabulary.set(std::move(rows));
    learningVocabulary_ = false;
    return;
  }
  saveVocabulary(true);
  rebuildCleaner();
}

// Dropped while a dictation records or is processed: the word stays learned, editable on the
// vocabulary page.
void RealBackend::showLearnedNotice(const LearnedWord& learned) {
  auto viewModel = model();
  if (!viewModel) return;
  notices_.showWithCountdown(*viewModel, learned.message(), HUDNoticeAction::undo(learned), learnedNoticeSeconds);
}

void RealBackend::undoLearnedWord(const LearnedWord& learned) {
  vocabularyStore_.unlearn(learned.change);
  vocabularyDidChangeFromLearning();
  undoneCorrections_.push_back(learned.candidate);
  while (undoneCorrections_.size() > undoneCorrectionsLimit) undoneCorrections_.pop_front();
  log("Correction: undone");
}

// The notice closes first.
void RealBackend::performHUDNoticeAction(const HUDNoticeAction& action) {
  dismissHUDNotice();
  undoLearnedWord(action.undoLearnedWord);
}

}  // namespace tovik::app
