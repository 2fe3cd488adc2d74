/*
 * Shows a failure as an icon with wrapping text, and offers two buttons for it. The button row has
 * no layout: fitsOnOneLine() decides between one line and two, and both heightForWidth() and
 * resizeEvent() follow it, so the height asked for matches the placement. The callbacks are moved
 * into the click connections, and an empty one makes its button do nothing.
 */
#include "app/viewbase/ProblemActions.h"

#include <QHBoxLayout>

#include <algorithm>
#include <utility>

#include "app/model/Localization.h"
#include "app/ui/Button.h"
#include "app/ui/TextLabel.h"
#include "app/ui/TovikIcon.h"

namespace tovik::settings {

ErrorMessageLine::ErrorMessageLine(const QString& text, QWidget* parent)
    : QWidget(parent),
      label_(new ui::TextLabel(text, ui::Font(kFontSize, ui::FontWeight::medium), ui::Color::tovikDanger)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(static_cast<int>(kSpacing));
  auto* icon = new ui::TovikIcon(ui::TovikIconName::alertCircle, kIconSize);
  icon->setColor(ui::Color::tovikDanger);
  // The icon and the label were made without a parent; adding them to this layout makes them
  // children of the line, which then deletes them.
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(label_, 1);
}

void ErrorMessageLine::setText(const QString& text) { label_->setText(text); }

QString ProblemActions::reportTitle(bool shortTitle) {
  return QString::fromStdString(app::tr(shortTitle ? "Сообщить…" : "Сообщить о проблеме…"));
}

ProblemActions::ProblemActions(const QString& retryTitle, std::function<void()> retry, std::function<void()> report,
                               bool compact, bool shortReportTitle, QWidget* parent)
    : QWidget(parent),
      retry_(new ui::Button(retryTitle, ui::ButtonStyle::accent(compact), this)),
      report_(new ui::Button(reportTitle(shortReportTitle), ui::ButtonStyle::soft(ui::Color::tovikText, compact), this)) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  connect(retry_, &QAbstractButton::clicked, this, [action = std::move(retry)] {
    if (action) action();
  });
  connect(report_, &QAbstractButton::clicked, this, [action = std::move(report)] {
    if (action) action();
  });
}

bool ProblemActions::fitsOnOneLine(int width) const {
  // An exact fit counts. With buttons 100 and 150 wide, 100 + 8 + 150 = 258 keeps one line and 257
  // stacks them.
  return width >= retry_->sizeHint().width() + kSpacing + report_->sizeHint().width();
}

QSize ProblemActions::sizeHint() const {
  const QSize r = retry_->sizeHint(), p = report_->sizeHint();
  return {r.width() + kSpacing + p.width(), std::max(r.height(), p.height())};
}

// The narrowest useful width is that of the wider button, since the two can stack;
// heightForWidth() then supplies the taller height.
QSize ProblemActions::minimumSizeHint() const {
  const QSize r = retry_->sizeHint(), p = report_->sizeHint();
  return {std::max(r.width(), p.width()), std::max(r.height(), p.height())};
}

int ProblemActions::heightForWidth(int width) const {
  if (fitsOnOneLine(width)) return sizeHint().height();
  // Two buttons 28 high need 28 + 8 + 28 = 64 when stacked.
  return retry_->sizeHint().height() + kSpacing + report_->sizeHint().height();
}

void ProblemActions::resizeEvent(QResizeEvent*) {
  const QSize r = retry_->sizeHint(), p = report_->sizeHint();
  if (fitsOnOneLine(width())) {
    const int line = std::max(r.height(), p.height());
    // The lower button is centred on the line: 28 high in a line of 32 starts at y 2.
    retry_->setGeometry(QRect(QPoint(0, (line - r.height()) / 2), r));
    report_->setGeometry(QRect(QPoint(r.width() + kSpacing, (line - p.height()) / 2), p));
  } else {
    retry_->setGeometry(QRect(QPoint(0, 0), r));
    report_->setGeometry(QRect(QPoint(0, r.height() + kSpacing), p));
  }
}

}  // namespace tovik::settings
