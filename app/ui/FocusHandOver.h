#pragma once

#include <QPointer>
#include <QWidget>

#include <initializer_list>

namespace tovik::ui {

// Keeps the focus in a view whose controls are replaced. Qt passes the focus of a widget being
// hidden on to the next one in the chain as a Tab would: the keyboard ring lights there (also
// after mouse use), and a keyboard user is taken out of the view. Made before the swap, a
// hand-over that finds the focus inside one of `leaving` parks it on `view`; land() then gives
// it to the first control inside `candidates` that takes Tab focus: with the ring when it had
// come from the keyboard, without it after a click. With nothing to land on it stays on the
// view, from where Tab goes on.
class FocusHandOver {
 public:
  FocusHandOver(QWidget* view, std::initializer_list<QWidget*> leaving);
  FocusHandOver(const FocusHandOver&) = delete;
  FocusHandOver& operator=(const FocusHandOver&) = delete;

  void land(std::initializer_list<QWidget*> candidates);

 private:
  QPointer<QWidget> view_;
  bool held_ = false;
  bool keyboard_ = false;
};

}  // namespace tovik::ui
