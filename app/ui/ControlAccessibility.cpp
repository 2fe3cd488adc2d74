#include "app/ui/ControlAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <mutex>

#include "app/ui/SnapshotMode.h"

namespace tovik::ui {
namespace {

// A decorative view (an icon, a drawn shape): present in the tree (Qt needs an interface per
// widget) but with no role, no name, not focusable and marked invisible, so assistive tools
// skip it and AT-SPI lists it as not showing.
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

enum class Kind { hidden, staticText, link };

// Every view of the design system with an interface of its own, by class name. A decorative
// view (icons, drawn shapes) goes in here as hidden.
struct Entry {
  const char* className;
  Kind kind;
};
constexpr Entry kEntries[] = {
    {"tovik::ui::TovikIcon", Kind::hidden},       {"tovik::ui::AppIconView", Kind::hidden},
    {"tovik::ui::SymbolGlyphView", Kind::hidden}, {"tovik::ui::IconTile", Kind::hidden},
    {"tovik::ui::StatusDot", Kind::hidden},       {"tovik::ui::ProgressRing", Kind::hidden},
    {"tovik::ui::CardBorder", Kind::hidden},      {"tovik::ui::RowDivider", Kind::hidden},
    {"tovik::ui::TextLabel", Kind::staticText},   {"tovik::ui::Badge", Kind::staticText},
    {"tovik::ui::InkLink", Kind::link},
};

QAccessibleInterface* controlFactory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  QWidget* widget = static_cast<QWidget*>(object);
  for (const Entry& entry : kEntries) {
    if (className != QLatin1String(entry.className)) continue;
    switch (entry.kind) {
      case Kind::hidden:
        return new HiddenAccessible(widget);
      case Kind::staticText:
        // Named by the accessible name, which these widgets keep equal to the text they draw.
        return new QAccessibleWidget(widget, QAccessible::StaticText);
      case Kind::link:
        return new LinkAccessible(widget);
    }
  }
  return nullptr;
}

}  // namespace

void installControlAccessibility() {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(controlFactory); });
}

}  // namespace tovik::ui
