/*
 * Draws and runs a text link on top of PushControl. Mouse and keyboard activation both end in the
 * clicked signal, which leads to open(). Size, underline and text all derive from font_, and
 * snapshot mode is looked up at each use, so switching it needs no call on the link.
 */
#include "app/ui/InkLink.h"

#include <QDesktopServices>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "app/ui/SnapshotMode.h"
#include "app/ui/Text.h"
#include "app/ui/Theme.h"

namespace tovik::ui {

InkLink::InkLink(const QString& title, const QUrl& destination, QWidget* parent)
    : PushControl(parent), destination_(destination) {
  setText(title);
  setAccessibleName(title);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, &InkLink::open);
}

void InkLink::setTextFont(const Font& font) {
  font_ = font;
  // The size hint depends on the font, so the layout has to ask for it again.
  updateGeometry();
  update();
}

QSize InkLink::sizeHint() const {
  TextMetrics metrics(font_);
  // Rounded up, so a fractional width such as 40.2 gets 41 pixels and the last glyph is not cut.
  return QSize(static_cast<int>(std::ceil(metrics.width(text()))), static_cast<int>(std::ceil(metrics.lineHeight())));
}

QColor InkLink::underlineColor() const {
  const bool lit = !snapshotMode(this) && (isHovering() || showsFocusRing());
  return (lit ? Color::tovikText : Color::tovikHairline).resolve(this);
}

QRectF InkLink::underlineRect() const {
  const Font::Raster raster = font_.raster();
  const QFontMetricsF metrics(raster.font);
  // For a half size the metrics come from a font twice as large, so they are scaled back before
  // use. An ascent of 22 at scale 0.5 puts the baseline at 11.
  const double baseline = metrics.ascent() * raster.scale;
  const double below = std::max(1.0, metrics.underlinePos() * raster.scale);
  // On a whole pixel, so the line is crisp.
  return QRectF(0, std::round(baseline + below), width(), 1);
}

// Refusing the hit makes QAbstractButton ignore the press, so no click starts from the mouse.
bool InkLink::hitButton(const QPoint& pos) const { return !snapshotMode(this) && PushControl::hitButton(pos); }

void InkLink::keyPressEvent(QKeyEvent* event) {
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
    // Goes through click(), not open(), so that listeners to clicked hear the keyboard too.
    click();
    return;
  }
  PushControl::keyPressEvent(event);
}

void InkLink::open() {
  // Still needed beside hitButton(), because click() and key presses do not pass through that
  // test.
  if (snapshotMode(this)) return;
  QDesktopServices::openUrl(destination_);
}

void InkLink::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds(rect());
  if (showsFocusRing()) {
    // Keyboard focus: a quiet surface behind the text (there is no room for a ring around it).
    fillShape(painter, Shape::roundedRect(4), bounds, Color::tovikSurfaceHover.resolve(this));
  }
  painter.fillRect(underlineRect(), underlineColor());
  painter.setPen(Color::tovikText.resolve(this));
  drawText(painter, font_, bounds, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
}

}  // namespace tovik::ui
