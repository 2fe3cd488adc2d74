#pragma once

#include <QVariant>

#include <optional>

class QWidget;

namespace tovik::ui {

// Values a widget takes from the nearest widget up its parent chain (itself first) that sets
// them: the appearance override, reduce motion, snapshot mode. They are kept as dynamic
// properties and looked up at read time, so a child added later inherits without being told.
std::optional<QVariant> inheritedValue(const QWidget* widget, const char* key);

// Sets (or, with nullopt, clears) the value on `widget` and repaints its whole tree.
void setInheritedValue(QWidget* widget, const char* key, const std::optional<QVariant>& value);

// Schedules a repaint of `widget` and every widget inside it.
void repaintTree(QWidget* widget);

}  // namespace tovik::ui
