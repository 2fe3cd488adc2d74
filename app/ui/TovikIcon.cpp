#include "app/ui/TovikIcon.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <cmath>

#include "app/ui/IconShape.h"
#include "app/ui/InlineIconCache.h"

namespace tovik::ui {
namespace {

// No role, and invisible: screen readers skip it, AT-SPI reports it as not showing.
class HiddenAccessible final : public QAccessibleWidget {
 public:
  explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}

  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    s.focusable = false;
    return s;
  }
  QString text(QAccessible::Text) const override { return {}; }
};

// Matched by class name: Qt may ask while the widget is still being built, when a cast to the
// derived class cannot succeed yet.
QAccessibleInterface* hiddenViewFactory(const QString& className, QObject* object) {
  static const QStringList hidden{QStringLiteral("tovik::ui::TovikIcon"), QStringLiteral("tovik::ui::AppIconView"),
                                  QStringLiteral("tovik::ui::SymbolGlyphView"), QStringLiteral("tovik::ui::IconTile")};
  if (!object || !object->isWidgetType() || !hidden.contains(className)) return nullptr;
  return new HiddenAccessible(static_cast<QWidget*>(object));
}

}  // namespace

void installHiddenAccessibility() {
  static const bool installed = [] {
    QAccessible::installFactory(hiddenViewFactory);
    return true;
  }();
  (void)installed;
}

QColor resolveIconColor(const IconColor& color, const QWidget* widget) {
  if (const auto* token = std::get_if<Color>(&color)) return token->resolve(widget);
  if (const auto* fixed = std::get_if<QColor>(&color)) return *fixed;
  return widget->palette().color(QPalette::WindowText);
}

TovikIcon::TovikIcon(TovikIconName name, double size, std::optional<double> weight, QWidget* parent)
    : QWidget(parent), name_(name), size_(size), weight_(weight) {
  installHiddenAccessibility();
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
}

QImage TovikIcon::inlineMask(TovikIconName name, double size) { return InlineIconCache::shared().mask(name, size); }

double TovikIcon::lineWidth() const { return iconLineWidth(size_, weight_); }

void TovikIcon::setName(TovikIconName name) {
  name_ = name;
  update();
}

void TovikIcon::setColor(IconColor color) {
  color_ = std::move(color);
  update();
}

void TovikIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRectF frame(QRectF(rect()).center() - QPointF(size_ / 2, size_ / 2), QSizeF(size_, size_));
  paintIcon(painter, name_, frame, resolveIconColor(color_, this), weight_);
}

}  // namespace tovik::ui
