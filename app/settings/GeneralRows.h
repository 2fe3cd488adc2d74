#pragma once

#include <QString>
#include <QWidget>

#include "app/ui/TovikIconCatalog.h"

namespace tovik::app {
class AppViewModel;
}
namespace tovik::ui {
class Button;
class TextLabel;
}  // namespace tovik::ui

namespace tovik::settings {

// The frame of a note inside a card: an icon (15, tovikTextSecondary, 1 down) and 12 to its
// right a column (6 apart) of the text and a compact soft button; padded 16 × 12, the card's
// full width, on tovikSurfaceSecondary at 0.6.
class NoteRow : public QWidget {
  Q_OBJECT

 public:
  NoteRow(ui::TovikIconName icon, QWidget* text, const QString& buttonTitle, QWidget* parent = nullptr);

  ui::Button* button() const { return button_; }
  QWidget* text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* text_;
  ui::Button* button_;
};

// A message and a button that starts the program again (AppViewModel::relaunch, no step).
// Message and title are catalogue keys.
class RestartHint final : public NoteRow {
  Q_OBJECT

 public:
  RestartHint(app::AppViewModel& model, const char* message, const char* buttonTitle, QWidget* parent = nullptr);
};

// A key combination as a chip: the text (12-pt medium, kerned 1, tovikTextSecondary) padded
// 8 × 4 on a radius-6 tovikSurfaceSecondary fill with a 1-pt tovikSeparator border inside its
// edge; drawn at an opacity (the paste-last row fades it while the shortcut is off).
class ShortcutBadge final : public QWidget {
  Q_OBJECT

 public:
  explicit ShortcutBadge(const QString& text, QWidget* parent = nullptr);

  const QString& text() const { return text_; }
  double opacity() const { return opacity_; }
  void setOpacity(double opacity);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr double kFontSize = 12, kKerning = 1, kPaddingX = 8, kPaddingY = 4, kRadius = 6;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  double opacity_ = 1;
};

}  // namespace tovik::settings
