#pragma once

#include <QString>
#include <QWidget>

#include "app/ui/TovikIconCatalog.h"

namespace tovik::ui {
class TextLabel;
}

namespace tovik::reportviews {

// One line of what a report holds: an icon of 14 in a frame 16 wide, then 8 apart the text in
// tovikCaption, wrapping as it needs; the icon's bottom sits 2 below the text's first baseline.
// What goes in is drawn in tovikText; what stays out (the lock) in tovikTextSecondary.
class ReportLine final : public QWidget {
  Q_OBJECT

 public:
  enum class Kind { included, excluded };

  ReportLine(ui::TovikIconName icon, const QString& text, Kind kind = Kind::included, QWidget* parent = nullptr);

  ui::TextLabel* label() const { return label_; }

  static constexpr double kIconSize = 14;
  static constexpr int kIconFrame = 16, kSpacing = 8;

 private:
  ui::TextLabel* label_;
};

}  // namespace tovik::reportviews
