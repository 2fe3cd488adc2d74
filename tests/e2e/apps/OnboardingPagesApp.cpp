// One first-run page in a window over the demo backend, for the pages' end-to-end tests:
//   tovik_onboarding_pages_window practice|improve [state-file]
// shows the page in a 720 × 600 dark window and writes "READY" to stdout once the window is
// active. The usage-statistics page writes "SHARE true|false" on every change of the sharing
// setting. With a state file, the practice page's dictation state follows its content (polled
// every 50 ms): "recording", "transcribing", "idle" or "error <message>"; each applied state is
// written as "STATE <content>". The state lives in memory; nothing reaches the network.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <string>

#include "app/onboarding/ImproveStep.h"
#include "app/onboarding/PracticeStep.h"
#include "app/ui/Appearance.h"
#include "app/ui/OnboardingStyle.h"
#include "app/viewbase/ViewModelBridge.h"
#include "tests/e2e/apps/WindowAppLoop.h"

using namespace tovik;

namespace {

void print(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

std::optional<DictationState> stateNamed(const std::string& text) {
  if (text == "recording") return DictationState::recording(false);
  if (text == "transcribing") return DictationState::transcribing();
  if (text == "idle") return DictationState::idle();
  if (text.rfind("error ", 0) == 0) return DictationState::error(text.substr(6));
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  e2e::WindowAppLoop loop(app);
  const std::string pageName = argc > 1 ? argv[1] : "practice";
  const QString stateFile = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();

  e2e::DemoViewModel demo(loop.executor(), [](std::shared_ptr<app::MockBackend> mock) { return mock; });
  const std::shared_ptr<app::AppViewModel>& model = demo.model();
  app::ViewModelBridge bridge(model);

  QWidget window;
  window.setWindowTitle(QStringLiteral("Tovik onboarding page"));
  window.setFixedSize(720, 600);
  ui::setAppearanceOverride(&window, ui::Appearance::dark);
  QPalette canvas = window.palette();
  canvas.setColor(QPalette::Window, ui::Site::canvas);
  window.setPalette(canvas);
  window.setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  if (pageName == "improve") {
    layout->addWidget(new onboarding::ImproveStep(bridge, demo.defaults()));
    QObject::connect(&bridge, &app::ViewModelBridge::settingsChanged, [&] {
      print(std::string("SHARE ") + (model->settings.get().shareUsageStatistics ? "true" : "false"));
    });
  } else {
    layout->addWidget(new onboarding::PracticeStep(bridge));
  }
  layout->addStretch(1);

  QTimer poll;
  QString applied;
  if (!stateFile.isEmpty()) {
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      QFile file(stateFile);
      if (!file.open(QIODevice::ReadOnly)) return;
      const QString content = QString::fromUtf8(file.readAll()).trimmed();
      if (content == applied) return;
      if (std::optional<DictationState> state = stateNamed(content.toStdString())) {
        applied = content;
        model->dictationState.set(*state);
        print("STATE " + content.toStdString());
      }
    });
    poll.start();
  }

  window.show();
  window.activateWindow();
  QTimer ready;
  ready.setInterval(20);
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (!window.isActiveWindow()) return;
    ready.stop();
    print("READY");
  });
  ready.start();
  return app.exec();
}
