#pragma once

#include <QString>

#include <optional>

#include "app/ui/AppIcon.h"
#include "app/ui/PushControl.h"
#include "app/ui/Theme.h"

namespace tovik::hud {

// One command row of the menu-bar panel: icon, title, and the shortcut's text at the far end,
// padded 10 × 7 on a rounded (8) tovikSurfaceHover surface while the pointer is over it. The
// whole row takes clicks; a disabled row draws at half opacity and takes none. A push button
// named by its title; it draws its own label, so the button's text is only its name.
class MenuRow final : public ui::PushControl {
  Q_OBJECT

 public:
  MenuRow(const QString& title, ui::AppIcon icon, const QString& shortcut, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setShortcutText(const QString& shortcut);
  // Title and icon in this colour; none: tovikText and tovikTextSecondary.
  void setTint(std::optional<ui::Color> tint);
  const QString& shortcutText() const { return shortcut_; }
  const std::optional<ui::Color>& tint() const { return tint_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return {0, sizeHint().height()}; }

  static constexpr double kPaddingX = 10, kPaddingY = 7, kSpacing = 10, kIconFrame = 16, kRadius = 8;
  static constexpr double kLineSize = 15, kSymbolSize = 12;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void hoveringChanged() override { update(); }
  void changeEvent(QEvent* event) override;

 private:
  ui::AppIcon icon_;
  QString shortcut_;
  std::optional<ui::Color> tint_;
};

}  // namespace tovik::hud
