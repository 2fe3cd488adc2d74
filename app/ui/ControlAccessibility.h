#pragma once

class QAccessibleInterface;
class QWidget;

namespace tovik::ui {

// Installs, once, the one accessibility factory of the design system's views: texts are static
// text named by their text, the link is a link (static text in snapshot mode), decorative
// views (icons, tiles, dots, rings, a card's border, thinking dots, the HUD's tooltip) are no accessible
// elements; the switch is a check box, picker segments radio buttons, a dropdown a menu button
// named by its title, the level bars an image. Buttons keep
// Qt's own push-button interface (named by their label, or by the accessible name the caller
// sets). Views call it from their constructors; the factory matches class names, since Qt may make a widget's
// interface while the widget is still being built.
void installControlAccessibility();

// Adds a class of views built outside the design system (the HUD's node host) to that one
// factory: `make` builds the interface of a widget of that class, or of a class derived from it.
// Installs the factory too. Registering a name again replaces its maker.
using AccessibleMaker = QAccessibleInterface* (*)(QWidget* widget);
void addAccessibleClass(const char* className, AccessibleMaker make);

}  // namespace tovik::ui
