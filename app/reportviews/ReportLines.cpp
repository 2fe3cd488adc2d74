#include "app/reportviews/ReportLines.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/ui/TovikIcon.h"

namespace tovik::reportviews {

ReportLine::ReportLine(ui::TovikIconName icon, const QString& text, Kind kind, QWidget* parent)
    : QWidget(parent) {
  const ui::Color color = kind == Kind::included ? ui::Color::tovikText : ui::Color::tovikTextSecondary;
  label_ = new ui::TextLabel(text, ui::Font::tovikCaption, color);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(kSpacing);

  // The icon's bottom edge 2 below the first baseline of the text.
  const double baseline = ui::TextMetrics(ui::Font::tovikCaption).ascent();
  const int top = std::max(0, static_cast<int>(std::lround(baseline + 2 - kIconSize)));
  auto* frame = new QWidget;
  frame->setFixedWidth(kIconFrame);
  auto* column = new QVBoxLayout(frame);
  column->setContentsMargins(0, top, 0, 0);
  column->setSpacing(0);
  auto* glyph = new ui::TovikIcon(icon, kIconSize);
  glyph->setColor(color);
  column->addWidget(glyph, 0, Qt::AlignHCenter | Qt::AlignTop);
  column->addStretch(1);
  row->addWidget(frame);
  row->addWidget(label_, 1);
}

}  // namespace tovik::reportviews
