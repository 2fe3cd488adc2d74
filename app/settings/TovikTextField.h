#pragma once

#include <QLineEdit>
#include <QWidget>

#include <memory>

namespace tovik::ui {
class AnimatedValue;
}

namespace tovik::settings {

// A frameless line edit that draws nothing in snapshot mode, where the field around it draws
// its text (or placeholder) as still text, without caret or selection.
class SnapshotLineEdit : public QLineEdit {
 public:
  using QLineEdit::QLineEdit;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The settings pages' single-line input: a frameless QLineEdit on a rounded fill (radius 9,
// tovikSurfaceSecondary) with a 1-pt border inside the shape, hairline at rest and the text
// colour at 0.6 while the field has the keyboard focus (an ease-out over 0.15 s). The line edit
// is exposed: callers connect its returnPressed and move the focus into it themselves; the field
// does nothing of its own on Return. In snapshot mode it draws its text, or the placeholder in
// the tertiary colour, as still text on one line, and the line edit draws nothing.
class TovikTextField final : public QWidget {
  Q_OBJECT

 public:
  explicit TovikTextField(const QString& placeholder, const QString& text = {}, QWidget* parent = nullptr);
  ~TovikTextField() override;

  QLineEdit* lineEdit() const { return edit_; }
  QString text() const { return edit_->text(); }
  void setText(const QString& text) { edit_->setText(text); }
  // The border's share of the focused colour, 0 at rest and 1 while focused.
  double focusProgress() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

  static constexpr int kPaddingX = 11, kPaddingY = 8;
  static constexpr double kRadius = 9;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QLineEdit* edit_;
  std::unique_ptr<ui::AnimatedValue> focus_;
};

}  // namespace tovik::settings
