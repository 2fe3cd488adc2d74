#pragma once

#include <QString>
#include <QWidget>

#include "app/ui/Fonts.h"
#include "app/ui/Theme.h"

namespace tovik::ui {

// A text in a font role and a colour token, laid out leading and top, wrapping at word
// boundaries onto as many lines as the width needs (height for width, never cut off). Its
// size hint is the one-line size; an empty text still takes one line. Accessible as static
// text named by the text.
class TextLabel final : public QWidget {
  Q_OBJECT

 public:
  TextLabel(const QString& text, const Font& font, Color color, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  // Extra advance after every character, in device-independent pixels.
  void setLetterSpacing(double spacing);
  const Font& font() const { return font_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  static constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  QString text_;
  Font font_;
  Color color_;
  double letterSpacing_ = 0;
};

}  // namespace tovik::ui
