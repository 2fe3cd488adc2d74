#include "app/ui/ControlAccessibility.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/SegmentedPicker.h"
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

// A clickable control of the design system: its role, its name (the caller's accessible name,
// else the text it shows), checkable state and a press action; `toggle` for a switch.
class ClickableAccessible final : public QAccessibleWidget {
 public:
  ClickableAccessible(QWidget* widget, QAccessible::Role role) : QAccessibleWidget(widget, role) {}

  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    if (!widget()->accessibleName().isEmpty()) return widget()->accessibleName();
    return button()->text();
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    if (role() == QAccessible::CheckBox || role() == QAccessible::RadioButton) {
      s.checkable = true;
      s.checked = checked();
    }
    if (role() == QAccessible::ButtonMenu) s.hasPopup = true;
    return s;
  }
  QStringList actionNames() const override {
    if (role() == QAccessible::CheckBox) return {toggleAction()};
    if (role() == QAccessible::ButtonMenu) return {showMenuAction(), pressAction()};
    return {pressAction()};
  }
  void doAction(const QString& action) override {
    if (action == toggleAction() || action == pressAction() || action == showMenuAction()) button()->click();
  }

 private:
  QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
  bool checked() const {
    if (auto* segment = qobject_cast<PickerSegment*>(widget())) return segment->isSelected();
    return button()->isChecked();
  }
};

// The segmented picker: one focus stop holding its segments (radio buttons).
class PickerAccessible final : public QAccessibleWidget {
 public:
  explicit PickerAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Grouping) {}
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.focusable = true;
    return s;
  }
};

// A drawn image with a name of its own (the level bars).
class ImageAccessible final : public QAccessibleWidget {
 public:
  explicit ImageAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Graphic) {}
  QString text(QAccessible::Text t) const override {
    return t == QAccessible::Name ? widget()->accessibleName() : QAccessibleWidget::text(t);
  }
};

enum class Kind { hidden, staticText, link, checkBox, picker, radioButton, menuButton, image };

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
    {"tovik::ui::ZorvekMarkView", Kind::hidden},
    {"tovik::ui::TextLabel", Kind::staticText},   {"tovik::ui::Badge", Kind::staticText},
    {"tovik::ui::CountingText", Kind::staticText},
    {"tovik::ui::InkLink", Kind::link},           {"tovik::ui::Toggle", Kind::checkBox},
    {"tovik::ui::SegmentedPickerBase", Kind::picker}, {"tovik::ui::PickerSegment", Kind::radioButton},
    {"tovik::ui::DropdownField", Kind::menuButton}, {"tovik::hud::WaveformView", Kind::image},
    {"tovik::hud::ThinkingDots", Kind::hidden},   {"tovik::hud::HUDTooltipView", Kind::hidden},
    // The first-run illustrations: drawn scenes, not read out; a permission tile reads its
    // kind and status ("Микрофон: Разрешено").
    {"tovik::onboarding::WelcomeArt", Kind::hidden},  {"tovik::onboarding::ModelsArt", Kind::hidden},
    {"tovik::onboarding::PracticeArt", Kind::hidden}, {"tovik::onboarding::ImproveArt", Kind::hidden},
    {"tovik::onboarding::PermissionTile", Kind::staticText},
    // The first-run window's progress dots: the page says where the user is.
    {"tovik::onboarding::ProgressDots", Kind::hidden},
};

// Classes registered from outside the design system, by name.
std::vector<std::pair<std::string, AccessibleMaker>>& addedClasses() {
  static std::vector<std::pair<std::string, AccessibleMaker>> added;
  return added;
}

QAccessibleInterface* controlFactory(const QString& className, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  QWidget* widget = static_cast<QWidget*>(object);
  for (const Entry& entry : kEntries) {
    if (className != QLatin1String(entry.className)) continue;
    switch (entry.kind) {
      case Kind::hidden:
        return new HiddenAccessible(widget);
      case Kind::staticText:
        // Named by the accessible name: the text these widgets draw (a permission tile adds
        // its status to the title it draws).
        return new QAccessibleWidget(widget, QAccessible::StaticText);
      case Kind::link:
        return new LinkAccessible(widget);
      case Kind::checkBox:
        return new ClickableAccessible(widget, QAccessible::CheckBox);
      case Kind::picker:
        return new PickerAccessible(widget);
      case Kind::radioButton:
        return new ClickableAccessible(widget, QAccessible::RadioButton);
      case Kind::menuButton:
        return new ClickableAccessible(widget, QAccessible::ButtonMenu);
      case Kind::image:
        return new ImageAccessible(widget);
    }
  }
  for (const auto& [name, make] : addedClasses()) {
    if (className == QLatin1String(name.c_str())) return make(widget);
  }
  return nullptr;
}

}  // namespace

void installControlAccessibility() {
  static std::once_flag once;
  std::call_once(once, [] { QAccessible::installFactory(controlFactory); });
}

void addAccessibleClass(const char* className, AccessibleMaker make) {
  auto& added = addedClasses();
  const auto found = std::find_if(added.begin(), added.end(), [&](const auto& entry) { return entry.first == className; });
  if (found != added.end()) {
    found->second = make;
  } else {
    added.emplace_back(className, make);
  }
  installControlAccessibility();
}

}  // namespace tovik::ui
