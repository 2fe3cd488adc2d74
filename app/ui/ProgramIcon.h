#pragma once

#include <QIcon>
#include <QImage>
#include <QRectF>

#include <string>

class QPainter;

namespace tovik::app {

// The program's icon: the waveform in light ink on the first-run window's dark canvas, as a
// rounded tile. One drawing for the tray, the windows, the about page and the desktop entry's
// files, which the build renders from it.
void paintProgramIcon(QPainter& painter, const QRectF& square);
QImage programIconImage(int side);
// The same drawing as SVG (256 × 256), for the desktop entry.
std::string programIconSvg();
// The drawing at the sizes the desktop asks for.
QIcon programIcon();

}  // namespace tovik::app
