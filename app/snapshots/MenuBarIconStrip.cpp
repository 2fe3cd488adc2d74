// The tray icon's badges for review: the template of each, tinted as light and dark trays draw it.
#include "app/hud/MenuBarIcon.h"
#include "app/snapshots/DebugSnapshots.h"
#include <QPainter>
#include <QWidget>

namespace tovik::snapshots {
namespace {

class MenuBarIconStrip final : public QWidget {
 public:
  static constexpr int kRowWidth = 220, kRowHeight = 24, kSpacing = 18;

  MenuBarIconStrip() { setFixedSize(kRowWidth, 2 * kRowHeight); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    paintRow(painter, 0, false);
    paintRow(painter, kRowHeight, true);
  }

 private:
  // One row: the four badges side by side, centred, on the tray's grey.
  void paintRow(QPainter& painter, int top, bool dark) const {
    const QRect row(0, top, kRowWidth, kRowHeight);
    painter.fillRect(row, QColor::fromRgbF(dark ? 0.16f : 0.93f, dark ? 0.16f : 0.93f, dark ? 0.16f : 0.93f));
    QColor tint = dark ? QColor(Qt::white) : QColor(Qt::black);
    if (!dark) tint.setAlphaF(0.85f);

    std::vector<QImage> images;
    int width = -kSpacing;
    for (hud::MenuBarIcon::Badge badge : hud::MenuBarIcon::allBadges) {
      images.push_back(tinted(hud::MenuBarIcon::image(badge), tint));
      width += static_cast<int>(images.back().deviceIndependentSize().width()) + kSpacing;
    }
    double x = (kRowWidth - width) / 2.0;
    for (const QImage& image : images) {
      const QSizeF size = image.deviceIndependentSize();
      painter.drawImage(QPointF(x, top + (kRowHeight - size.height()) / 2), image);
      x += size.width() + kSpacing;
    }
  }

  // The template's scale-2 picture, its opaque parts in `color`.
  static QImage tinted(const QIcon& icon, const QColor& color) {
    QSize points;
    for (const QSize& size : icon.availableSizes()) {
      if (points.isEmpty() || size.width() < points.width()) points = size;
    }
    QImage image = icon.pixmap(points, 2.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), image.deviceIndependentSize()), color);
    return image;
  }
};

}  // namespace

std::unique_ptr<QWidget> DebugSnapshots::menuBarIconStrip() { return std::make_unique<MenuBarIconStrip>(); }

}  // namespace tovik::snapshots
