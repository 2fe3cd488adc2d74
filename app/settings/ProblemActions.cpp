/*
 * Builds two small widgets for showing a failure: a line with an alert icon beside its message,
 * and a row with a retry and a report button. The buttons hold no logic of their own; a click runs
 * the callback the caller passed in, which is kept inside the connection.
 */
#include "app/settings/ProblemActions.h"

#include <QHBoxLayout>

#include <utility>

#include "app/settings/SettingsText.h"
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
  // Top alignment keeps the icon beside the first line when the message takes several.
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(label_, 1);
}

void ErrorMessageLine::setText(const QString& text) { label_->setText(text); }

QString ProblemActions::reportTitle(bool shortTitle) {
  return shortTitle ? qtr("Сообщить…") : qtr("Сообщить о проблеме…");
}

ProblemActions::ProblemActions(const QString& retryTitle, std::function<void()> retry, std::function<void()> report,
                               bool compact, bool shortReportTitle, QWidget* parent)
    : QWidget(parent),
      retry_(new ui::Button(retryTitle, ui::ButtonStyle::accent(compact))),
      report_(new ui::Button(reportTitle(shortReportTitle), ui::ButtonStyle::soft(ui::Color::tovikText, compact))) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addWidget(retry_, 0, Qt::AlignVCenter);
  layout->addWidget(report_, 0, Qt::AlignVCenter);
  // Takes up the spare width, which keeps both buttons together on the left.
  layout->addStretch(1);
  // Calling an empty std::function throws, so without a callback the click does nothing.
  connect(retry_, &QAbstractButton::clicked, this, [action = std::move(retry)] {
    if (action) action();
  });
  connect(report_, &QAbstractButton::clicked, this, [action = std::move(report)] {
    if (action) action();
  });
}

}  // namespace tovik::settings
