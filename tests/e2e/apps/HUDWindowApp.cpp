// The pill's panel as the program shows it, for the end-to-end tests: the view model over the
// demo backend (each backend call printed), one HUDPanelController, and a named HUD state.
//
//   tovik_hud_window <step>…
//
// Steps, played in order, each once the panel has settled after the one before: "hold" (a
// recording held by the key), "locked" (a hands-free recording), "cancel" (a cancelled take with
// a long undo offer), "idle". After each step it writes "STEP <name>", "WINDOW <X window id of
// the pill's panel, 0 when none shows>", "PILL <x>,<y> <w>x<h>" (the pill's rectangle in screen
// coordinates) and "READY"; every backend call writes "BACKEND <operation>".
#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "app/backend/MockBackend.h"
#include "app/hud/HUDPanel.h"
#include "app/hud/HUDPanelController.h"
#include "app/model/AppViewModel.h"
#include "app/model/TelemetryService.h"
#include "app/ui/Appearance.h"
#include "app/ui/MotionDriver.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "core/settings/MemoryDefaults.h"
#include "tests/e2e/apps/WindowAppLoop.h"

using namespace tovik;

namespace {

void say(const std::string& line) {
  std::fputs((line + '\n').c_str(), stdout);
  std::fflush(stdout);
}

// The demo backend, each call written out before it is passed on.
class PrintingBackend final : public app::TovikBackend {
 public:
  explicit PrintingBackend(std::shared_ptr<app::MockBackend> inner) : inner_(std::move(inner)) {}

  void attach(app::AppViewModel& model) override { inner_->attach(model); }
  void downloadModel(const std::string& id) override { call("downloadModel"), inner_->downloadModel(id); }
  void cancelDownload(const std::string& id) override { call("cancelDownload"), inner_->cancelDownload(id); }
  void deleteModel(const std::string& id) override { call("deleteModel"), inner_->deleteModel(id); }
  void retryModelPreparation() override { call("retryModelPreparation"), inner_->retryModelPreparation(); }
  void refreshPermissions() override { call("refreshPermissions"), inner_->refreshPermissions(); }
  void requestPermission(app::PermissionKind kind) override { call("requestPermission"), inner_->requestPermission(kind); }
  void openPermissionSettings(app::PermissionKind kind) override {
    call("openPermissionSettings"), inner_->openPermissionSettings(kind);
  }
  void settingsDidChange(const app::AppSettings& s) override { call("settingsDidChange"), inner_->settingsDidChange(s); }
  void vocabularyDidChange(const std::vector<app::VocabularyRow>& rows) override {
    call("vocabularyDidChange"), inner_->vocabularyDidChange(rows);
  }
  void clearHistory() override { call("clearHistory"), inner_->clearHistory(); }
  void deleteHistoryItem(const Uuid& id) override { call("deleteHistoryItem"), inner_->deleteHistoryItem(id); }
  void deleteHistoryAndCaches() override { call("deleteHistoryAndCaches"), inner_->deleteHistoryAndCaches(); }
  void stopDictation() override { call("stopDictation"), inner_->stopDictation(); }
  void cancelDictation() override { call("cancelDictation"), inner_->cancelDictation(); }
  void recoverCancelledDictation() override { call("recoverCancelledDictation"), inner_->recoverCancelledDictation(); }
  void setUndoOfferPaused(bool paused) override {
    call(paused ? "setUndoOfferPaused true" : "setUndoOfferPaused false"), inner_->setUndoOfferPaused(paused);
  }
  void pasteLastDictation(bool fromMenu) override { call("pasteLastDictation"), inner_->pasteLastDictation(fromMenu); }
  void performHUDNoticeAction(const app::HUDNoticeAction& a) override {
    call("performHUDNoticeAction"), inner_->performHUDNoticeAction(a);
  }
  void dismissHUDNotice() override { call("dismissHUDNotice"), inner_->dismissHUDNotice(); }
  void willTerminate() override { call("willTerminate"), inner_->willTerminate(); }

 private:
  static int call(const char* operation) {
    say(std::string("BACKEND ") + operation);
    return 0;
  }
  std::shared_ptr<app::MockBackend> inner_;
};

hud::HUDPanel* shownPanel() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* panel = qobject_cast<hud::HUDPanel*>(w);
    if (panel && panel->isVisible() && panel->windowHandle() && panel->windowHandle()->isExposed()) return panel;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  e2e::WindowAppLoop loop(app);
  EventLoopExecutor& executor = loop.executor();

  e2e::DemoViewModel demo(executor, [](std::shared_ptr<app::MockBackend> mock) {
    return std::make_shared<PrintingBackend>(std::move(mock));
  });
  const std::shared_ptr<app::AppViewModel>& model = demo.model();
  hud::HUDPanelController controller(
      model, hud::HUDPanelController::Environment{.executor = executor, .clock = Clock::system(),
                                                  .log = [](TovikLog::Level, const std::string& line) { say("LOG " + line); }});

  // Levels while recording, so that the bars move.
  std::mt19937 noise(7);
  QTimer levels;
  QObject::connect(&levels, &QTimer::timeout, [&] {
    if (model->dictationState.get().kind() == DictationState::Kind::recording) {
      model->audioLevel.set(std::uniform_real_distribution<float>(0.1f, 0.7f)(noise));
    }
  });
  levels.start(33);

  std::vector<std::string> steps(argv + 1, argv + argc);
  std::size_t next = 0;
  std::function<void()> play = [&] {
    if (next >= steps.size()) return;
    const std::string step = steps[next++];
    if (step == "hold") {
      model->dictationState.set(DictationState::recording(false));
    } else if (step == "locked") {
      model->dictationState.set(DictationState::recording(true));
    } else if (step == "cancel") {
      model->dictationState.set(DictationState::cancelled());
      model->undoCountdown.set(UndoCountdown(600, Clock::system().wallNow()));
    } else if (step == "idle") {
      model->dictationState.set(DictationState::idle());
    } else {
      std::fprintf(stderr, "unknown step %s\n", step.c_str());
      QApplication::exit(2);
      return;
    }
    // The opening and any collapse have ended well within this.
    QTimer::singleShot(600, [&, step] {
      hud::HUDPanel* panel = shownPanel();
      const auto& p = controller.presentation();
      const QRectF frame = controller.panel().frame();
      const double w = p.pillWidth.get(), h = p.pillHeight.get();
      say("STEP " + step);
      say("WINDOW " + std::to_string(panel ? panel->winId() : 0));
      say("PILL " + std::to_string(std::lround(frame.center().x() - w / 2)) + "," +
          std::to_string(std::lround(frame.center().y() - h / 2)) + " " + std::to_string(std::lround(w)) + "x" +
          std::to_string(std::lround(h)));
      say("READY");
      play();
    });
  };
  QTimer::singleShot(0, play);
  return app.exec();
}
