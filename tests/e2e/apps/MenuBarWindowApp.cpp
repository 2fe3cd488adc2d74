// The program's tray item and menu-bar panel over the demo backend, for the end-to-end tests:
//
//   tovik_menu_bar_window [scenario]…
//
// builds the tray item (Tray), its panel and a WindowsController over the demo application state
// and plays the named HUD scenarios of the demo backend ("hold", "error", …), whose marker lines
// ("HUD <scenario> <event> <seconds>") it passes on. It writes "TRAY item" or "TRAY none" and
// then "READY" once the item is made (or is known to be missing), "PANEL open" and "PANEL
// closed" as the panel's window shows and goes, "SETTINGS <tab|->" when the
// panel opens the settings, "QUIT" for the quit row, and "BACKEND <operation>" for the calls
// the panel makes.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backend/MockBackend.h"
#include "app/hud/MenuBarPanel.h"
#include "app/shell/ProgramContents.h"
#include "app/shell/Tray.h"
#include "app/shell/WindowsController.h"
#include "app/viewbase/ViewModelBridge.h"
#include "tests/e2e/apps/WindowAppLoop.h"

using namespace tovik;

namespace {

void say(const std::string& line) {
  std::fputs((line + '\n').c_str(), stdout);
  std::fflush(stdout);
}

// The demo backend, with the panel's calls written out first.
class PanelPrintingBackend final : public app::TovikBackend {
 public:
  explicit PanelPrintingBackend(std::shared_ptr<app::MockBackend> inner) : inner_(std::move(inner)) {}

  void attach(app::AppViewModel& model) override { inner_->attach(model); }
  void downloadModel(const std::string& id) override {
    say("BACKEND downloadModel " + id);
    inner_->downloadModel(id);
  }
  void cancelDownload(const std::string& id) override { inner_->cancelDownload(id); }
  void deleteModel(const std::string& id) override { inner_->deleteModel(id); }
  void retryModelPreparation() override { inner_->retryModelPreparation(); }
  void refreshPermissions() override { inner_->refreshPermissions(); }
  void requestPermission(app::PermissionKind kind) override { inner_->requestPermission(kind); }
  void openPermissionSettings(app::PermissionKind kind) override { inner_->openPermissionSettings(kind); }
  void settingsDidChange(const app::AppSettings& s) override { inner_->settingsDidChange(s); }
  void vocabularyDidChange(const std::vector<app::VocabularyRow>& rows) override { inner_->vocabularyDidChange(rows); }
  void clearHistory() override { inner_->clearHistory(); }
  void deleteHistoryItem(const Uuid& id) override { inner_->deleteHistoryItem(id); }
  void deleteHistoryAndCaches() override { inner_->deleteHistoryAndCaches(); }
  void stopDictation() override { inner_->stopDictation(); }
  void cancelDictation() override { inner_->cancelDictation(); }
  void recoverCancelledDictation() override { inner_->recoverCancelledDictation(); }
  void setUndoOfferPaused(bool paused) override { inner_->setUndoOfferPaused(paused); }
  void pasteLastDictation(bool fromMenu) override {
    say("BACKEND pasteLastDictation");
    inner_->pasteLastDictation(fromMenu);
  }
  void performHUDNoticeAction(const app::HUDNoticeAction& a) override { inner_->performHUDNoticeAction(a); }
  void dismissHUDNotice() override { inner_->dismissHUDNotice(); }
  void willTerminate() override { inner_->willTerminate(); }

 private:
  std::shared_ptr<app::MockBackend> inner_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tovik");
  QApplication::setQuitOnLastWindowClosed(false);
  e2e::WindowAppLoop loop(app);
  EventLoopExecutor& executor = loop.executor();

  std::shared_ptr<app::MockBackend> mock;
  e2e::DemoViewModel demo(executor, [&mock](std::shared_ptr<app::MockBackend> made) {
    mock = made;
    return std::make_shared<PanelPrintingBackend>(std::move(made));
  });
  const std::shared_ptr<app::AppViewModel>& model = demo.model();
  app::ViewModelBridge bridge(model);
  app::WindowsController windows(app::WindowsController::Environment{
      model, demo.defaults(),
      app::programWindowContents([&bridge]() -> app::ViewModelBridge& { return bridge; }, executor, Clock::system())});
  app::Tray tray(model, bridge, app::Tray::Environment{.executor = executor, .clock = Clock::system(), .modelHub = "https://huggingface.co"},
                 app::Tray::Actions{.showSettings =
                                        [&windows](std::optional<std::string> tab) {
                                          say("SETTINGS " + tab.value_or("-"));
                                          windows.showSettings(std::move(tab));
                                        },
                                    .quit = [] { say("QUIT"); }});

  say(tray.hasItem() ? "TRAY item" : "TRAY none");
  say("READY");
  // A tray that comes later: said once the item is made.
  QTimer poll;
  bool announced = tray.hasItem();
  bool panelOpen = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!announced && tray.hasItem()) {
      announced = true;
      say("TRAY item");
    }
    if (tray.panel()->isVisible() != panelOpen) {
      panelOpen = !panelOpen;
      say(panelOpen ? "PANEL open" : "PANEL closed");
    }
  });
  poll.start(100);

  std::vector<std::string> scenarios(argv + 1, argv + argc);
  if (!scenarios.empty()) {
    mock->requestTerminate = [] {};
    mock->runHUDScenarios(std::move(scenarios));
  }
  return app.exec();
}
