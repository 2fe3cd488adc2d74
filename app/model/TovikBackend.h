#pragma once

#include <string>
#include <vector>

#include "app/model/AppSettings.h"
#include "app/model/ViewRows.h"
#include "core/support/Uuid.h"
#include "core/text/CorrectionDetector.h"
#include "core/text/Vocabulary.h"

namespace tovik::app {

class AppViewModel;

// A word learned from the user's correction, with the vocabulary change that learning it made
// (kept so that it can be undone). Equal when the candidates are equal by their own equality
// (which ignores where the sentence starts) and the changes are equal.
struct LearnedWord {
  CorrectionCandidate candidate;
  VocabularyLearnChange change;

  // "<word> добавлено в словарь" with the word as shownWord() gives it.
  std::string message() const;
  // The new word as the interface shows it: whole up to 16 characters (grapheme clusters),
  // else its first 15 and "…".
  std::string shownWord() const { return shortened(candidate.newText); }
  static std::string shortened(const std::string& word);
  bool operator==(const LearnedWord&) const = default;
};

// The action a HUD notice offers; one kind so far.
struct HUDNoticeAction {
  LearnedWord undoLearnedWord;

  static HUDNoticeAction undo(LearnedWord word) { return HUDNoticeAction{std::move(word)}; }
  // The label of the notice's button ("Отменить").
  std::string title() const;
  bool operator==(const HUDNoticeAction&) const = default;
};

// The one interface through which the user interface reaches the engine. Every operation runs
// on the main executor, returns at once and reports only by writing the view model it was
// attached to, which it holds weakly (the view model owns the backend).
class TovikBackend {
 public:
  virtual ~TovikBackend() = default;

  // Once, from the view model's construction: gives the engine-side properties their first
  // values and starts keeping them current.
  virtual void attach(AppViewModel& viewModel) = 0;
  virtual void downloadModel(const std::string& id) = 0;
  virtual void cancelDownload(const std::string& id) = 0;
  virtual void deleteModel(const std::string& id) = 0;
  virtual void retryModelPreparation() = 0;
  virtual void refreshPermissions() = 0;
  virtual void requestPermission(PermissionKind kind) = 0;
  virtual void openPermissionSettings(PermissionKind kind) = 0;
  virtual void settingsDidChange(const AppSettings& settings) = 0;
  virtual void vocabularyDidChange(const std::vector<VocabularyRow>& rows) = 0;
  // The view model has already emptied its rows.
  virtual void clearHistory() = 0;
  virtual void deleteHistoryItem(const Uuid& id) = 0;
  // The history and everything derived from dictations; by default the history alone.
  virtual void deleteHistoryAndCaches() { clearHistory(); }
  virtual void stopDictation() = 0;
  // Nothing happens when no recording is in progress.
  virtual void cancelDictation() = 0;
  virtual void recoverCancelledDictation() = 0;
  virtual void setUndoOfferPaused(bool paused) = 0;
  virtual void pasteLastDictation(bool fromMenu) = 0;
  virtual void performHUDNoticeAction(const HUDNoticeAction& action) = 0;
  virtual void dismissHUDNotice() = 0;
  // All work stops before it returns; tolerates a download, recording or cycle in progress.
  virtual void willTerminate() = 0;
};

}  // namespace tovik::app
