/*
 * Turns observer callbacks on the view model into Qt signals that carry no value. The constructor
 * does all the wiring: it subscribes to one tracked member after another, pairs it with its own
 * signal and keeps the subscriptions beside the shared model. Data therefore never travels through
 * the signal; a listener wakes up and reads the current value from the model. Two further
 * connections run the other way, from the application into the model, to refresh the Fn-key state.
 */
#include "app/viewbase/ViewModelBridge.h"

#include <QGuiApplication>
#include <QWindow>

#include <utility>

namespace tovik::app {

template <class T>
void ViewModelBridge::forward(Tracked<T>& member, void (ViewModelBridge::*signal)()) {
  subscriptions_.push_back(member.subscribe([this, signal](const T&) { (this->*signal)(); }));
}

ViewModelBridge::ViewModelBridge(std::shared_ptr<AppViewModel> viewModel, QObject* parent)
    : QObject(parent), viewModel_(std::move(viewModel)) {
  // Taken from the member, because the parameter has been moved from by now and is null.
  AppViewModel& model = *viewModel_;
  forward(model.dictationState, &ViewModelBridge::dictationStateChanged);
  forward(model.undoCountdown, &ViewModelBridge::undoCountdownChanged);
  forward(model.hudNoticeAction, &ViewModelBridge::hudNoticeActionChanged);
  forward(model.hudNoticeHovered, &ViewModelBridge::hudNoticeHoveredChanged);
  forward(model.hudNoticeCountdown, &ViewModelBridge::hudNoticeCountdownChanged);
  forward(model.audioLevel, &ViewModelBridge::audioLevelChanged);
  forward(model.audioLevelHistory, &ViewModelBridge::audioLevelHistoryChanged);
  forward(model.models, &ViewModelBridge::modelsChanged);
  forward(model.asrReadiness, &ViewModelBridge::asrReadinessChanged);
  forward(model.permissions, &ViewModelBridge::permissionsChanged);
  forward(model.hotkeyNeedsRestart, &ViewModelBridge::hotkeyNeedsRestartChanged);
  forward(model.hotkeyActive, &ViewModelBridge::hotkeyActiveChanged);
  forward(model.guidedPermissionFlow, &ViewModelBridge::guidedPermissionFlowChanged);
  forward(model.fnKeyIsFree, &ViewModelBridge::fnKeyIsFreeChanged);
  forward(model.microphones, &ViewModelBridge::microphonesChanged);
  forward(model.builtInMicrophone, &ViewModelBridge::builtInMicrophoneChanged);
  forward(model.history, &ViewModelBridge::historyChanged);
  forward(model.vocabulary, &ViewModelBridge::vocabularyChanged);
  forward(model.settings, &ViewModelBridge::settingsChanged);
  forward(model.interfaceLanguage, &ViewModelBridge::interfaceLanguageChanged);
  forward(model.hasCompletedOnboarding, &ViewModelBridge::hasCompletedOnboardingChanged);
  forward(model.unsavedChanges, &ViewModelBridge::unsavedChangesChanged);

  // A change made in the desktop's settings is seen when the user comes back.
  if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // Passing this as the context object makes Qt drop the connection with the bridge, so the
    // lambda cannot run on a destroyed one. Without a QGuiApplication instance the cast gives null
    // and neither refresh is connected.
    connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
      if (state == Qt::ApplicationActive) viewModel_->refreshFnKeyState();
    });
    // The window is null when focus leaves the application's windows; only gaining focus calls for
    // a refresh.
    connect(application, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
      if (window) viewModel_->refreshFnKeyState();
    });
  }
}

ViewModelBridge::~ViewModelBridge() = default;

}  // namespace tovik::app
