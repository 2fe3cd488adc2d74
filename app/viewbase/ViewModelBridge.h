#pragma once

#include <QObject>

#include <memory>
#include <vector>

#include "app/model/AppViewModel.h"
#include "core/async/Observable.h"

namespace tovik::app {

// The application state as Qt widgets see it: one signal per tracked member of AppViewModel,
// emitted when that member's observers are told (a real change or an in-place edit, never an
// equal assignment). A widget connects the signals of what it draws to update() and reads the
// values from viewModel(); derived values (statusText, …) are re-read on their inputs'
// signals. The bridge also re-reads the Fn-key state when the application becomes active and
// when the focus window changes. Lives on the GUI thread, which runs the main executor.
class ViewModelBridge final : public QObject {
  Q_OBJECT

 public:
  explicit ViewModelBridge(std::shared_ptr<AppViewModel> viewModel, QObject* parent = nullptr);
  ~ViewModelBridge() override;

  AppViewModel& viewModel() const { return *viewModel_; }

 signals:
  void dictationStateChanged();
  void undoCountdownChanged();
  void hudNoticeActionChanged();
  void hudNoticeHoveredChanged();
  void hudNoticeCountdownChanged();
  void audioLevelChanged();
  void audioLevelHistoryChanged();
  void modelsChanged();
  void asrReadinessChanged();
  void permissionsChanged();
  void hotkeyNeedsRestartChanged();
  void hotkeyActiveChanged();
  void guidedPermissionFlowChanged();
  void fnKeyIsFreeChanged();
  void microphonesChanged();
  void builtInMicrophoneChanged();
  void historyChanged();
  void vocabularyChanged();
  void settingsChanged();
  void interfaceLanguageChanged();
  void hasCompletedOnboardingChanged();
  void unsavedChangesChanged();

 private:
  template <class T>
  void forward(Tracked<T>& member, void (ViewModelBridge::*signal)());

  std::shared_ptr<AppViewModel> viewModel_;
  std::vector<Subscription> subscriptions_;
};

}  // namespace tovik::app
