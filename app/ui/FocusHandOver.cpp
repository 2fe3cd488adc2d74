/*
 * Works in two steps around a swap of controls. The constructor records whether the focus lies in
 * a leaving widget and came from the keyboard, then parks it; land() passes it on only while it
 * still sits where it was parked.
 */
#include "app/ui/FocusHandOver.h"

#include "app/ui/PushControl.h"

namespace tovik::ui {
namespace {

// Visibility is judged relative to the window, so a control counts even while the window itself is
// not shown.
bool takesTabFocus(const QWidget* widget, const QWidget* window) {
  return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && widget->isEnabled() && widget->isVisibleTo(window);
}

// The first control in `root` (itself included, then its descendants in order) that takes Tab
// focus.
QWidget* firstFocusable(QWidget* root) {
  const QWidget* window = root->window();
  if (takesTabFocus(root, window)) return root;
  for (QWidget* child : root->findChildren<QWidget*>()) {
    if (takesTabFocus(child, window)) return child;
  }
  return nullptr;
}

}  // namespace

FocusHandOver::FocusHandOver(QWidget* view, std::initializer_list<QWidget*> leaving) : view_(view) {
  QWidget* focus = view ? view->window()->focusWidget() : nullptr;
  if (!focus) return;
  for (QWidget* going : leaving) {
    if (going && (going == focus || going->isAncestorOf(focus))) held_ = true;
  }
  if (!held_) return;
  // Must be read before setFocus() below moves the focus away. A focus widget that is not a
  // PushControl counts as not keyboard-focused.
  const auto* control = qobject_cast<const PushControl*>(focus);
  keyboard_ = control && control->showsFocusRing();
  view->setFocus(Qt::OtherFocusReason);
}

void FocusHandOver::land(std::initializer_list<QWidget*> candidates) {
  if (!held_ || !view_ || view_->window()->focusWidget() != view_) return;
  for (QWidget* candidate : candidates) {
    if (!candidate) continue;
    if (QWidget* target = firstFocusable(candidate)) {
      target->setFocus(keyboard_ ? Qt::TabFocusReason : Qt::OtherFocusReason);
      return;
    }
  }
}

}  // namespace tovik::ui
