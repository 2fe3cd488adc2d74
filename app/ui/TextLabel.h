#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <cstddef>
#include <variant>

#include "app/ui/Fonts.h"
#include "app/ui/Theme.h"

namespace tovik::ui {

// A text in a font role and a colour (a token, or a fixed colour for the always-dark first-run
// window), laid out from the top, wrapping at word boundaries onto as many lines as the width
// needs (height for width, never cut off). Lines are leading-aligned unless told otherwise,
// with no extra space between them unless given a line spacing. Its size hint is the one-line
// size; an empty text still takes one line. Accessible as static text named by the text.
class TextLabel final : public QWidget {
  Q_OBJECT

 public:
  TextLabel(const QString& text, const Font& font, Color color, QWidget* parent = nullptr);
  TextLabel(const QString& text, const Font& font, QColor color, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  // Extra advance after every character, in device-independent pixels.
  void setLetterSpacing(double spacing);
  // Where each line sits: Qt::AlignLeft (the default), Qt::AlignHCenter or Qt::AlignRight.
  void setAlignment(Qt::Alignment alignment);
  // Extra space between lines, in device-independent pixels (the letter spacing then does not
  // apply).
  void setLineSpacing(double spacing);
  // The whole text's opacity (a caller fading it in), 1 by default.
  void setOpacity(double opacity);
  double opacity() const { return opacity_; }
  const Font& font() const { return font_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Wrapping only where the text needs it: a line exactly as wide as the label (its size hint)
  // would otherwise break, as Qt's line breaker leaves room for the font's right bearing.
  int flags(double width) const;
  QString text_;
  Font font_;
  std::variant<Color, QColor> color_;
  Qt::Alignment alignment_ = Qt::AlignLeft;
  double letterSpacing_ = 0;
  double lineSpacing_ = 0;
  double opacity_ = 1;
  // Forgets the measures below: the text or how it is set changed.
  void remeasure();
  // The text on one line; measured once per text.
  double oneLineWidth() const;
  // The last few heights for width: layouts ask for the same few widths many times over (a
  // scrolled page is measured with and without its scroll bar's room, and at its widest), and
  // every change anywhere on the page asks them all again.
  struct Measure {
    int width = -1;
    int height = 0;
  };
  mutable std::array<Measure, 4> heights_{};
  mutable std::size_t nextHeight_ = 0;
  mutable double oneLineWidth_ = -1;
};

}  // namespace tovik::ui
