#pragma once

#include <QColor>
#include <QString>
#include <QTextDocument>
#include <QWidget>

#include "app/ui/Fonts.h"
#include "app/ui/Theme.h"
#include "app/ui/TovikIconCatalog.h"

namespace tovik::settings {

// A wrapped text with one line icon inside it, tinted like the text: `before`, the icon (from
// ui::InlineIconCache) at `iconSize`, `after`. Height for width, never cut. Accessible as static
// text named by the two texts.
class InlineIconText final : public QWidget {
  Q_OBJECT

 public:
  InlineIconText(const QString& before, ui::TovikIconName icon, double iconSize, const QString& after,
                 const ui::Font& font, ui::Color color, QWidget* parent = nullptr);

  QString plainText() const { return before_ + after_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The document laid out for `width` in the colour of now.
  void prepare(double width, const QColor& color) const;

  QString before_, after_;
  ui::TovikIconName icon_;
  double iconSize_;
  ui::Font font_;
  ui::Color color_;
  mutable QTextDocument document_;
};

}  // namespace tovik::settings
