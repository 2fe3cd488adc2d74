// Renders the program's icon for the desktop entry: hicolor/<n>x<n>/apps/tovik.png at the
// usual sizes and hicolor/scalable/apps/tovik.svg under the given folder. Run by the build.
#include <QDir>
#include <QGuiApplication>

#include <cstdio>
#include <fstream>

#include "app/ui/ProgramIcon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <icons folder>\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]);
  for (int side : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const QString folder = QStringLiteral("%1/hicolor/%2x%2/apps").arg(root).arg(side);
    if (!QDir().mkpath(folder) || !tovik::app::programIconImage(side).save(folder + "/tovik.png")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(folder));
      return 1;
    }
  }
  const QString scalable = root + "/hicolor/scalable/apps";
  if (!QDir().mkpath(scalable)) return 1;
  std::ofstream svg((scalable + "/tovik.svg").toStdString());
  svg << tovik::app::programIconSvg();
  return svg.good() ? 0 : 1;
}
