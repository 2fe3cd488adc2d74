#pragma once

#include <QString>
#include <QWidget>

#include "app/ui/Theme.h"

namespace tovik::ui {

// A short state caption behind a still 6-pt dot in the tint: 11.5-pt medium text in
// tovikTextSecondary, 6 after the dot. Always its ideal size: it never wraps or truncates.
// Accessible as static text named by its text.
class Badge final : public QWidget {
  Q_OBJECT

 public:
  Badge(const QString& text, Color tint, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  void setTint(Color tint);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr double kDotSize = 6, kSpacing = 6;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  Color tint_;
};

}  // namespace tovik::ui
