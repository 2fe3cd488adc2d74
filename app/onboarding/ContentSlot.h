#pragma once

#include <QWidget>

namespace tovik::onboarding {

// A place in a page's layout whose one widget a page swaps as its state changes: it takes its
// widget's size (hint, height for width) and gives it all of its own rectangle. Putting a new
// widget in destroys the one before and asks the layout around for room again.
class ContentSlot final : public QWidget {
  Q_OBJECT

 public:
  explicit ContentSlot(QWidget* parent = nullptr);

  QWidget* widget() const { return widget_; }
  // Takes ownership; null leaves the slot empty (no size).
  void setWidget(QWidget* widget);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* widget_ = nullptr;
};

}  // namespace tovik::onboarding
