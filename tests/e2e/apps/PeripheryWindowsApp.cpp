// The update window ("update": a found release) or the uninstall alert ("uninstall"), for the
// accessibility tests. Each action writes "ACTION <what>" to stdout; "READY" goes out once
// the window is active with its default button focused.
#include <QApplication>
#include <QMetaObject>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/desktop/UninstallAlert.h"
#include "app/desktop/UpdateWindow.h"
#include "app/ui/Appearance.h"
#include "app/ui/Button.h"
#include "app/ui/MotionDriver.h"
#include "core/async/Clock.h"
#include "core/async/Executor.h"
#include "tests/e2e/apps/WindowAppLoop.h"

using namespace tovik;

namespace {

// Flushes after each line because stdout is block-buffered when piped, and a waiting reader would
// otherwise see nothing while the event loop runs.
void action(const char* what) {
  std::printf("ACTION %s\n", what);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  e2e::WindowAppLoop loop(app);

  // Any other argument, or none, selects the uninstall alert.
  const bool update = argc > 1 && std::strcmp(argv[1], "update") == 0;
  std::unique_ptr<QWidget> window;
  ui::Button* first = nullptr;
  if (update) {
    auto updateWindow = std::make_unique<app::UpdateWindow>(
        "1.3", app::UpdateWindow::Actions{[] { action("download"); }, [] { action("close"); }, [] { action("attend"); }});
    updateWindow->present(app::UpdatePrompt{app::UpdatePrompt::Kind::updateFound, {"43", "1.4", "https://tovik.app/d"}, true, std::nullopt});
    // Borrowed from the window, so it is fetched before the move below leaves updateWindow null.
    first = updateWindow->downloadButton();
    window = std::move(updateWindow);
  } else {
    auto alert = std::make_unique<app::UninstallAlert>(app::Uninstaller::alertFor("/opt/Tovik"));
    // Every result other than revealChosen, a rejected dialog included, is written as "done".
    QObject::connect(alert.get(), &QDialog::finished, [](int result) {
      action(result == app::UninstallAlert::revealChosen ? "reveal" : "done");
    });
    first = alert->doneButton();
    window = std::move(alert);
  }
  window->show();
  window->activateWindow();

  QTimer poll;
  // Each tick takes at most one step and leaves the check to the next, since activation is granted
  // asynchronously by the window manager. If the first tick at 50 ms finds the window active but
  // the focus elsewhere, it only moves the focus, and READY follows at about 100 ms at the
  // earliest.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window->isActiveWindow()) {
      window->activateWindow();
      return;
    }
    if (QApplication::focusWidget() != first) {
      first->setFocus(Qt::OtherFocusReason);
      return;
    }
    // Stopping first keeps READY to a single line and ends the focus forcing, so later focus
    // changes stand.
    poll.stop();
    std::fputs("READY\n", stdout);
    std::fflush(stdout);
  });
  poll.start(50);
  return app.exec();
}
