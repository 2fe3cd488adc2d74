#pragma once

#include <QColor>
#include <QString>

#include <optional>

#include "app/ui/PushControl.h"

namespace tovik::ui {

// The first-run window's own palette: fixed sRGB colours that ignore the appearance (the
// window is always dark). Several share a value; they are separate roles all the same.
namespace Site {
inline constexpr QColor canvas{0x14, 0x14, 0x13};
inline constexpr QColor surface{0x26, 0x26, 0x24};
inline constexpr QColor surface2{0x30, 0x30, 0x2E};
inline constexpr QColor surface3{0x3A, 0x39, 0x37};
inline constexpr QColor line{0x30, 0x30, 0x2E};
inline constexpr QColor lineStrong{0x4D, 0x4C, 0x48};
inline constexpr QColor fg{0xFA, 0xF9, 0xF5};
inline constexpr QColor fg2{0xE8, 0xE6, 0xDC};
inline constexpr QColor muted{0xA3, 0xA1, 0x98};
inline constexpr QColor subtle{0x8F, 0x8D, 0x86};
inline constexpr QColor invert{0xFA, 0xF9, 0xF5};
inline constexpr QColor invertHover{0xE8, 0xE6, 0xDC};
inline constexpr QColor onInvert{0x14, 0x14, 0x13};
inline constexpr QColor accent{0xFA, 0xF9, 0xF5};
inline constexpr QColor success{0x6C, 0xC0, 0x8A};
inline constexpr QColor busy{0xA3, 0xA1, 0x98};
inline constexpr QColor danger{0xD9, 0x73, 0x6A};
inline constexpr QColor recording{0xF0, 0x60, 0x4F};
inline constexpr QColor keySide{0x0C, 0x0C, 0x0B};
}  // namespace Site

enum class SiteButtonStyle { primary, secondary, ghost };

// A push button of the first-run window: 13.5-pt medium text on a fixed-colour rounded
// rectangle (radius 10), or no background for the ghost look. The pressed fill shows at once;
// there is no hover look. The whole padded rectangle takes clicks.
class SiteButton final : public PushControl {
  Q_OBJECT

 public:
  SiteButton(const QString& text, SiteButtonStyle style, QWidget* parent = nullptr);

  SiteButtonStyle style() const { return style_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

  static constexpr double kRadius = 10;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Look {
    QColor label;
    std::optional<QColor> fill;
  };
  Look look() const;
  QSizeF padding() const;

  SiteButtonStyle style_;
};

}  // namespace tovik::ui
