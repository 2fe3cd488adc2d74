#include "app/ui/ControlAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <mutex>

#include "app/ui/SnapshotMode.h"

namespace tovik::ui {
namespace {

// A drawn shape: present in the tree (Qt needs an interface per widget) but with no role and
// marked invisible, so assistive tools skip it.
class HiddenAccessible final : public QAccessibleWidget {
 public:
  explicit HiddenAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.invisible = true;
    return s;
  }
};

// The link: its title, the link role and a press action; in snapshot mode plain static text.
class LinkAccessible final : public QAccessibleWidget {
 public:
  explicit LinkAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Link) {}
  QAccessible::Role role() const override {
    return snapshotMode(widget()) ? QAccessible::StaticText : QAccessible::Link;
  }
  QStringList actionNames() const override {
    if (snapshotMode(widget())) return {};
    return {pressAction()};
  }
  void doAction(const QString& action) override {
    if (action == pressAction() && !snapshotMode(widget())) static_cast<QAbstractButton*>(widget())->click();
  }
};

QAccessibleInterface* controlFactory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  QWidget* widget = static_cast<QWidget*>(object);
  if (className == QLatin1String("tovik::ui::StatusDot") || className == QLatin1String("tovik::ui::ProgressRing") ||
      className == QLatin1String("tovik::ui::CardBorder") || className == QLatin1String("tovik::ui::RowDivider")) {
    return new HiddenAccessible(widget);
  }
  if (className == QLatin1String("tovik::ui::TextLabel") || className == QLatin1String("tovik::ui::Badge")) {
    // Named by the accessible name, which these widgets keep equal to the text they draw.
    return new QAccessibleWidget(widget, QAccessible::StaticText);
  }
  if (className == QLatin1String("tovik::ui::InkLink")) return new LinkAccessible(widget);
  return nullptr;
}

}  // namespace

void installControlAccessibility() {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(controlFactory); });
}

}  // namespace tovik::ui
