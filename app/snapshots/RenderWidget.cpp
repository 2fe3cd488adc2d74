/*
 * Turns a widget into an image under temporary settings. renderWidget records the widget's state
 * in a Restore, applies the appearance and snapshot mode, holds motion, then sizes, lays out and
 * paints the widget. The size is worked out after polishing, since style and font can change the
 * hint. The locals unwind in reverse, so the motion freeze ends before Restore puts the appearance
 * back.
 */
#include "app/snapshots/RenderWidget.h"

#include <QLayout>
#include <QPainter>
#include <QWidget>

#include <cmath>

#include "app/ui/MotionDriver.h"
#include "app/ui/SnapshotMode.h"

namespace tovik::snapshots {
namespace {

QSize renderSize(QWidget& widget) {
  if (widget.minimumSize() == widget.maximumSize()) return widget.minimumSize();
  QSize hint = widget.sizeHint();
  if (!hint.isValid()) return widget.size();
  // The maximum is applied last, so it wins over a larger hint.
  return hint.expandedTo(widget.minimumSizeHint()).expandedTo(widget.minimumSize()).boundedTo(widget.maximumSize());
}

// Puts back what rendering changed on the widget, however it ends.
class Restore {
 public:
  // Must be built before the override is changed, as it reads the old values here. An invalid
  // property means that no override was set.
  explicit Restore(QWidget& widget)
      : widget_(widget), override_(widget.property("tovikAppearance")), hadPalette_(widget.testAttribute(Qt::WA_SetPalette)),
        palette_(widget.palette()) {}
  ~Restore() {
    ui::detail::setSnapshotMode(&widget_, false);
    if (override_.isValid()) {
      ui::setAppearanceOverride(&widget_, static_cast<ui::Appearance>(override_.toInt()));
    } else {
      ui::setAppearanceOverride(&widget_, std::nullopt);
    }
    // Only a palette set on the widget itself is put back, after the override is settled.
    if (hadPalette_) widget_.setPalette(palette_);
  }

 private:
  QWidget& widget_;
  QVariant override_;
  bool hadPalette_;
  QPalette palette_;
};

}  // namespace

QImage renderWidget(QWidget& widget, const RenderOptions& options) {
  Restore restore(widget);
  ui::setAppearanceOverride(&widget, options.appearance);
  ui::detail::setSnapshotMode(&widget, true);

  std::optional<ui::MotionDriver::Freeze> freeze;
  if (ui::MotionDriver::isInstalled()) {
    ui::MotionDriver& driver = ui::MotionDriver::current();
    freeze.emplace(driver.freezeAt(options.motionTime.value_or(driver.now())));
  }

  widget.ensurePolished();
  const QSize size = renderSize(widget);
  widget.resize(size);
  // A widget that was never shown may still have its layout pending, so the children are placed
  // now.
  if (QLayout* layout = widget.layout()) layout->activate();

  // Rounds up so that a fractional edge keeps its pixel: 101 points at scale 1.5 give 152 pixels.
  QImage image(static_cast<int>(std::ceil(size.width() * options.scale)),
               static_cast<int>(std::ceil(size.height() * options.scale)), QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(options.scale);
  // A new QImage holds uninitialised memory, which would show wherever the widget paints nothing.
  image.fill(Qt::transparent);
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
  return image;
}

}  // namespace tovik::snapshots
