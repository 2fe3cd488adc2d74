/*
 * Shows a run of text with an icon set inside it, wrapping as one paragraph. One text document
 * serves both measuring and painting: prepare rebuilds it for a given width and colour, and the
 * size methods and paintEvent each call it first. The document works in the raster font's units,
 * which the raster scale converts to widget units.
 */
#include "app/settings/InlineIconText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <QUrl>

#include <cmath>

#include "app/ui/ControlAccessibility.h"
#include "app/ui/InlineIconCache.h"

namespace tovik::settings {
namespace {

// Only a key: the image source in the HTML must match the name under which prepare adds the icon
// to the document.
const QUrl kIconUrl("tovik-icon:inline");

class TextAccessible final : public QAccessibleWidget {
 public:
  explicit TextAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::StaticText) {}
  QString text(QAccessible::Text t) const override {
    // The accessible name is the plain text, without markup.
    if (t == QAccessible::Name) return static_cast<InlineIconText*>(widget())->plainText();
    return QAccessibleWidget::text(t);
  }
};

}  // namespace

InlineIconText::InlineIconText(const QString& before, ui::TovikIconName icon, double iconSize, const QString& after,
                               const ui::Font& font, ui::Color color, QWidget* parent)
    : QWidget(parent), before_(before), after_(after), icon_(icon), iconSize_(iconSize), font_(font), color_(color) {
  // A static initialiser runs once per process, so the accessible class is registered with the
  // first instance and not again.
  static const bool registered = [] {
    ui::addAccessibleClass("tovik::settings::InlineIconText",
                           [](QWidget* widget) -> QAccessibleInterface* { return new TextAccessible(widget); });
    return true;
  }();
  (void)registered;
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag layouts would not ask heightForWidth, and wrapped lines could be cut off.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  document_.setDocumentMargin(0);
  document_.setUndoRedoEnabled(false);
}

void InlineIconText::prepare(double width, const QColor& color) const {
  const ui::Font::Raster raster = font_.raster();
  document_.setDefaultFont(raster.font);
  const QImage icon = ui::tintIconMask(ui::InlineIconCache::shared().mask(icon_, iconSize_), color);
  document_.addResource(QTextDocument::ImageResource, kIconUrl, icon);
  // Divided by the scale because painting multiplies by it: at a scale of 0.5, a side of 14
  // becomes 28 here and 14 on screen.
  const double side = iconSize_ / raster.scale;
  const QString html = QStringLiteral("<span style=\"color:%1\">%2<img src=\"%3\" width=\"%4\" height=\"%4\" "
                                      "style=\"vertical-align:middle\">%5</span>")
                           .arg(color.name(), before_.toHtmlEscaped(), kIconUrl.toString(), QString::number(side),
                                after_.toHtmlEscaped());
  document_.setHtml(html);
  // A width of -1 turns wrapping off, which sizeHint uses to measure the text on one line.
  document_.setTextWidth(width > 0 ? width / raster.scale : -1);
}

int InlineIconText::heightForWidth(int width) const {
  prepare(width, color_.resolve(this));
  // Rounded up, so that a fraction of a pixel does not clip the last line.
  return static_cast<int>(std::ceil(document_.size().height() * font_.raster().scale));
}

QSize InlineIconText::sizeHint() const {
  prepare(-1, color_.resolve(this));
  const double scale = font_.raster().scale;
  return {static_cast<int>(std::ceil(document_.idealWidth() * scale)),
          static_cast<int>(std::ceil(document_.size().height() * scale))};
}

// A minimum width of 0 lets a layout narrow the text and wrap it; 200 stands in until the widget
// has a width.
QSize InlineIconText::minimumSizeHint() const { return {0, heightForWidth(width() > 0 ? width() : 200)}; }

void InlineIconText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Prepared again because a size query may have left the document laid out for another width.
  prepare(width(), color_.resolve(this));
  const double scale = font_.raster().scale;
  painter.scale(scale, scale);
  document_.drawContents(&painter);
}

}  // namespace tovik::settings
