/*
 * Stores inherited values as dynamic properties and finds them by walking up the parents; snapshot
 * mode is one such value.
 */
#include "app/ui/InheritedFlags.h"

#include <QWidget>

#include "app/ui/SnapshotMode.h"

namespace tovik::ui {

std::optional<QVariant> inheritedValue(const QWidget* widget, const char* key) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    QVariant value = w->property(key);
    if (value.isValid()) return value;
  }
  return std::nullopt;
}

void setInheritedValue(QWidget* widget, const char* key, const std::optional<QVariant>& value) {
  // An invalid QVariant removes the dynamic property, so lookups go on to the parent again.
  widget->setProperty(key, value.value_or(QVariant()));
  repaintTree(widget);
}

void repaintTree(QWidget* widget) {
  widget->update();
  for (QWidget* child : widget->findChildren<QWidget*>()) child->update();
}

namespace {
constexpr const char* kSnapshotModeKey = "tovikSnapshotMode";
}

bool snapshotMode(const QWidget* widget) {
  auto value = inheritedValue(widget, kSnapshotModeKey);
  return value && value->toBool();
}

void detail::setSnapshotMode(QWidget* widget, bool on) {
  // Off clears the value instead of storing false, so an ancestor with the mode on still applies.
  setInheritedValue(widget, kSnapshotModeKey, on ? std::optional<QVariant>(true) : std::nullopt);
}

}  // namespace tovik::ui
