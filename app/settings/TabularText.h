#pragma once

#include <QPointF>
#include <QString>
#include <QWidget>

#include "app/ui/Fonts.h"
#include "app/ui/Theme.h"

class QPainter;

namespace tovik::settings {

// Figures whose digits each take the advance of the font's widest digit, so that numbers of a
// column line up and a changing number does not jitter (Qt 6.4 cannot switch a font's
// tabular-figures feature on). Other characters keep their own advance.
double tabularWidth(const ui::Font& font, const QString& text);
// Draws `text` on the baseline through `origin`, digits centred in their cells.
void drawTabular(QPainter& painter, const ui::Font& font, QPointF origin, const QString& text);

// One line of such figures in a font role and a colour; static text named by the text.
class TabularLabel final : public QWidget {
  Q_OBJECT

 public:
  TabularLabel(const QString& text, const ui::Font& font, ui::Color color, QWidget* parent = nullptr);

  const QString& text() const { return text_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  ui::Font font_;
  ui::Color color_;
};

}  // namespace tovik::settings
