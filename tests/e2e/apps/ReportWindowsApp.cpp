// The crash prompt ("prompt") or the problem-report window ("report"), for the desktop tests.
//
// prompt: the program's prompt panel; "WINDOW <id>" names its X window; a button writes
//         "ACTION report|dismiss" and fades the prompt out; "GONE" once the panel is freed.
// report: the report page in a window over a prepared report with two crash reports, handed
//         over through the desktop; "FOCUS <class>|<name>" at every focus change, "NOTICE <text>" at
//         every notice. "READY" once the window is active with the description focused.
#include <QAbstractButton>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWindow>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "app/hud/HUDPanel.h"
#include "app/reporting/ProblemReportSession.h"
#include "app/reportviews/CrashPromptWindow.h"
#include "app/reportviews/ProblemReportView.h"
#include "app/ui/Button.h"
#include "platform/archive/LibzipPacker.h"
#include "platform/desktop/DesktopHandOver.h"
#include "tests/e2e/apps/WindowAppLoop.h"

using namespace tovik;

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

DiagnosticsReport preparedReport() {
  DiagnosticsReport report;
  report.sections.push_back({"Tovik", {{"Версия", "1.0 (1)"}, {"Откуда отчёт", "menu"}}});
  for (int i = 0; i < 30; ++i) report.logLines.push_back("INFO line " + std::to_string(i));
  report.crashReports.push_back({"Tovik-2026-12-10-101010.ips", "{\"pid\": \"<redacted>\"}"});
  report.crashReports.push_back({"Tovik-2026-12-11-101010.ips", "{\"pid\": \"<redacted>\"}"});
  return report;
}

// How the focus lines name a widget: its class, "|", its accessible name, else its text.
std::string nameOf(QWidget* widget) {
  if (!widget) return "none";
  std::string name = std::string(widget->metaObject()->className()) + "|";
  if (!widget->accessibleName().isEmpty()) return name + widget->accessibleName().toStdString();
  if (auto* button = qobject_cast<QAbstractButton*>(widget)) name += button->text().toStdString();
  return name;
}

int prompt(QApplication& application) {
  std::unique_ptr<app::CrashMonitor::Prompt> shown;
  shown = reportviews::CrashPromptWindow::show(app::CrashMonitor::PromptActions{
      .onReport =
          [&] {
            say("ACTION report");
            shown->fadeOut();
          },
      .onDismiss =
          [&] {
            say("ACTION dismiss");
            shown->fadeOut();
          },
  });
  auto* window = static_cast<reportviews::CrashPromptWindow*>(shown.get());
  QObject::connect(window->panel(), &QObject::destroyed, [] { say("GONE"); });
  say("WINDOW " + std::to_string(window->panel()->winId()));
  say("READY");
  return application.exec();
}

int report(QApplication& application, e2e::WindowAppLoop&) {
  DesktopHandOver handOver;
  const LibzipPacker packer;
  auto session = std::make_shared<app::ProblemReportSession>(
      ProblemReportOrigin::menu, preparedReport(),
      app::ProblemReportSession::Environment{.handOver = handOver, .packer = packer, .clock = Clock::system()});
  auto* view = new reportviews::ProblemReportView(session, app::HotkeyChoices::linuxDefault);
  QWidget window;
  window.setWindowTitle("Сообщить о проблеме");
  view->setParent(&window);
  window.setFixedSize(view->size());
  Subscription notices = session->notice.subscribe([](const std::optional<std::string>& notice) {
    if (notice) say("NOTICE " + *notice);
  });
  QObject::connect(&application, &QApplication::focusChanged,
                   [](QWidget*, QWidget* now) { say("FOCUS " + nameOf(now)); });
  window.show();
  window.activateWindow();

  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!window.isActiveWindow()) {
      window.activateWindow();
      return;
    }
    if (QApplication::focusWidget() != view->descriptionEditor()) {
      view->descriptionEditor()->setFocus(Qt::OtherFocusReason);
      return;
    }
    poll.stop();
    say("READY");
  });
  poll.start(50);
  return application.exec();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  e2e::WindowAppLoop loop(application);
  if (argc > 1 && std::strcmp(argv[1], "report") == 0) return report(application, loop);
  return prompt(application);
}
