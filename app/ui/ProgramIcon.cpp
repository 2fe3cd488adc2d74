/*
 * Draws one tile-and-waveform mark in two ways, through QPainter for raster icons and as SVG text.
 * Both take their proportions from the same fractions and their colours from the Site palette, so
 * a change there reaches both. The margin of a sixteenth is worked out separately in each and has
 * to be kept equal by hand.
 */
#include "app/ui/ProgramIcon.h"

#include <QPainter>

#include <cstdio>

#include "app/ui/IconShape.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Shapes.h"
#include "app/ui/TovikIconCatalog.h"

namespace tovik::app {
namespace {

// The tile's corner and the waveform's box and stroke, as fractions of the tile's side. The
// stroke is heavier than an interface icon's: the mark must read at 16 pixels.
constexpr double radiusFraction = 0.3;
constexpr double markFraction = 0.6;
// The stroke is 2.4 units on the mark's 24-unit grid, which makes 0.1 * 0.6 = 0.06 of the tile's
// side.
constexpr double strokeFraction = 2.4 / 24 * markFraction;

std::string hex(const QColor& color) { return color.name(QColor::HexRgb).toStdString(); }

}  // namespace

void paintProgramIcon(QPainter& painter, const QRectF& square) {
  // The shorter side sets the corner and the mark; the fill still covers the whole rectangle.
  const double side = std::min(square.width(), square.height());
  ui::fillShape(painter, ui::Shape::roundedRect(radiusFraction * side), square, ui::Site::canvas);
  const double mark = markFraction * side;
  const QRectF frame(square.center().x() - mark / 2, square.center().y() - mark / 2, mark, mark);
  ui::paintIconElements(painter, ui::elements(ui::TovikIconName::waveform), frame, ui::Site::fg, strokeFraction * side);
}

QImage programIconImage(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // A small margin, as desktop icons keep, so that the tile does not touch its neighbours.
  const double margin = side / 16.0;
  paintProgramIcon(painter, QRectF(margin, margin, side - 2 * margin, side - 2 * margin));
  return image;
}

std::string programIconSvg() {
  constexpr double canvas = 256;
  constexpr double margin = canvas / 16;
  constexpr double side = canvas - 2 * margin;
  constexpr double mark = markFraction * side;
  // Maps the 24-unit grid onto the mark: side 224 gives mark 134.4, scale 5.6 and offset 60.8.
  constexpr double scale = mark / 24;
  const double offset = (canvas - mark) / 2;
  char head[512];
  // The group's scale also enlarges the stroke, so the width is divided by it: 0.06 * 224 / 5.6 =
  // 2.4.
  std::snprintf(head, sizeof head,
                "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n"
                "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\" fill=\"%s\"/>\n"
                "  <g transform=\"translate(%g %g) scale(%g)\" fill=\"none\" stroke=\"%s\" stroke-width=\"%g\" "
                "stroke-linecap=\"round\" stroke-linejoin=\"round\">\n",
                margin, margin, side, side, radiusFraction * side, hex(ui::Site::canvas).c_str(), offset, offset, scale,
                hex(ui::Site::fg).c_str(), strokeFraction * side / scale);
  std::string svg = head;
  for (const ui::IconElement& element : ui::elements(ui::TovikIconName::waveform)) {
    // Only path elements are written, so the waveform has to consist of paths for the SVG to match
    // the painted icon.
    if (element.kind == ui::IconElement::Kind::path) svg += "    <path d=\"" + std::string(element.pathData) + "\"/>\n";
  }
  svg += "  </g>\n</svg>\n";
  return svg;
}

QIcon programIcon() {
  QIcon icon;
  // Each size is drawn afresh, not scaled from a larger one, so edges are smoothed for its own
  // pixels.
  for (int side : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(QPixmap::fromImage(programIconImage(side)));
  return icon;
}

}  // namespace tovik::app
