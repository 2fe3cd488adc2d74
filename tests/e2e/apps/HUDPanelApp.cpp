// A HUD panel over whatever lies at a point of the screen, for the end-to-end tests: a dark
// capsule of the given size in a HUDPanel centred on the point.
//
//   tovik_hud_panel_window --center X,Y [--size W,H] [--takes-clicks]
//
// Without --takes-clicks the panel ignores the mouse (clicks pass through to what is beneath).
// Once the panel is on the screen it writes "WINDOW <X window id>", "COMPOSITED <0|1>" and
// "READY" to standard output, one a line; each press the panel takes writes "PRESSED".
#include <QApplication>
#include <QCommandLineParser>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QWindow>

#include <cstdio>

#include "app/hud/HUDPanel.h"
#include "app/hud/HUDStyle.h"
#include "app/ui/Shapes.h"

namespace {

void say(const QString& line) {
  std::fputs(qPrintable(line + '\n'), stdout);
  std::fflush(stdout);
}

class Capsule final : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    tovik::ui::fillShape(painter, tovik::ui::Shape::capsule(), QRectF(rect()), tovik::hud::hudBackground());
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    say("PRESSED");
  }
};

bool parsePair(const QString& text, int& a, int& b) {
  const QStringList parts = text.split(',');
  if (parts.size() != 2) return false;
  bool okA = false, okB = false;
  a = parts[0].toInt(&okA);
  b = parts[1].toInt(&okB);
  return okA && okB;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  QCommandLineOption center("center", "The panel's centre on the screen.", "x,y");
  QCommandLineOption size("size", "The panel's size.", "w,h", "120,40");
  QCommandLineOption takesClicks("takes-clicks", "The panel takes mouse events.");
  parser.addOptions({center, size, takesClicks});
  parser.process(app);

  int x = 0, y = 0, w = 0, h = 0;
  if (!parsePair(parser.value(center), x, y) || !parsePair(parser.value(size), w, h) || w <= 0 || h <= 0) {
    std::fprintf(stderr, "usage: --center X,Y [--size W,H] [--takes-clicks]\n");
    return 2;
  }

  tovik::hud::HUDPanel panel;
  panel.setContent(new Capsule);
  panel.setGeometry(x - w / 2, y - h / 2, w, h);
  panel.setShape(tovik::ui::Shape::capsule().path(QRectF(0, 0, w, h)));
  panel.setIgnoresMouseEvents(!parser.isSet(takesClicks));
  panel.orderFront();

  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!panel.windowHandle() || !panel.windowHandle()->isExposed()) return;
    poll.stop();
    say(QStringLiteral("WINDOW %1").arg(panel.winId()));
    say(QStringLiteral("COMPOSITED %1").arg(panel.isComposited() ? 1 : 0));
    say(QStringLiteral("READY"));
  });
  poll.start(10);
  return app.exec();
}
