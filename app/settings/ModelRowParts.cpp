/*
 * Builds the two changing areas of the speech model row: the status under the title and the
 * control at the right end. Each constructor creates just the widgets its kind needs and leaves
 * the other pointers null; update() then writes new values into those widgets. A kind is fixed for
 * the life of a view, so another kind needs another view. Clicks go through run() to copies of the
 * row's actions.
 */
#include "app/settings/ModelRowParts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <initializer_list>

#include "app/hud/ThinkingDots.h"
#include "app/model/Localization.h"
#include "app/model/UserFacingText.h"
#include "app/settings/SettingsText.h"
#include "app/ui/Button.h"
#include "app/ui/CountingText.h"
#include "app/ui/IconShape.h"
#include "app/ui/ProgressRing.h"
#include "app/ui/SymbolGlyphs.h"
#include "app/ui/TextLabel.h"
#include "app/viewbase/ProblemActions.h"

namespace tovik::settings {
namespace {

using Status = ModelRowLook::Status;
using Control = ModelRowLook::Control;

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Stacks the widgets from top to bottom; the box's layout takes over their ownership.
QWidget* column(std::initializer_list<QWidget*> widgets, int spacing) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* w : widgets) layout->addWidget(w);
  return box;
}

QWidget* line(std::initializer_list<QWidget*> widgets, int spacing) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* w : widgets) layout->addWidget(w, 0, Qt::AlignVCenter);
  // The stretch takes the spare width, so the widgets stay together at the left.
  layout->addStretch(1);
  return box;
}

ui::TextLabel* statusLine(ui::Color color) { return new ui::TextLabel({}, ui::Font::tovikCaption, color); }

// The name is captured by value, since the button paints long after this call returns.
ui::IconPaint iconPaint(ui::TovikIconName name) {
  return [name](QPainter& painter, const QRectF& box, const QColor& color) { ui::paintIcon(painter, name, box, color); };
}

// Calling an empty std::function throws, so an action left unset makes the click do nothing.
void run(const std::function<void()>& action) {
  if (action) action();
}

}  // namespace

// Creates the widgets with empty texts; update() has to follow before the status says anything.
ModelStatusView::ModelStatusView(ModelRowLook::Status kind, const ModelRowActions& actions, QWidget* parent)
    : QWidget(parent), kind_(kind) {
  auto* layout = new QVBoxLayout(this);
  // 2 of room above the status, under the title's 3.
  layout->setContentsMargins(0, 2, 0, 0);
  layout->setSpacing(0);
  QWidget* content = nullptr;
  switch (kind) {
    case Status::none: break;
    case Status::downloading:
      counting_ = new ui::CountingText({}, ui::Font::tovikCaption, ui::Color::tovikTextSecondary);
      content = counting_;
      break;
    case Status::notInstalled:
      text_ = statusLine(ui::Color::tovikTextTertiary);
      content = text_;
      break;
    case Status::downloadFailed:
      text_ = statusLine(ui::Color::tovikTextTertiary);
      error_ = new ErrorMessageLine({});
      // Each lambda holds its own copy of the action, so `actions` need not outlive the
      // constructor.
      actions_ = new ProblemActions(
          qtr("Повторить"), [download = actions.download] { run(download); },
          [report = actions.reportDownload] { run(report); }, true, false);
      content = column({text_, error_, actions_}, 6);
      break;
    case Status::ready: {
      auto* check = new ui::SymbolGlyphView("checkmark.circle.fill", 11);
      check->setColor(ui::Color::tovikSuccess);
      text_ = statusLine(ui::Color::tovikTextSecondary);
      content = line({check, text_}, 5);
      break;
    }
    case Status::preparing: {
      // The resolved colour is kept so that paintEvent() can tell when the appearance has changed.
      dotsTint_ = ui::Color::tovikTextSecondary.resolve(this);
      dots_ = new hud::ThinkingDots(dotsTint_);
      text_ = new ui::TextLabel({}, ui::Font(12, ui::FontWeight::medium), ui::Color::tovikTextSecondary);
      content = line({dots_, text_}, 8);
      break;
    }
    case Status::preparationFailed:
      error_ = new ErrorMessageLine({});
      actions_ = new ProblemActions(
          qtr("Попробовать снова"), [retry = actions.retryPreparation] { run(retry); },
          [report = actions.reportPreparation] { run(report); }, true, false);
      content = column({error_, actions_}, 6);
      break;
  }
  // For none there is no content, and the layout stays empty.
  if (content) layout->addWidget(content);
}

// Fills the widgets the constructor made for kind_. The row and readiness should be those that led
// to this kind: the switch goes by kind_ alone and does not look at the row's status again.
void ModelStatusView::update(const app::ModelRow& row, const app::ASRReadiness& readiness, const std::string& modelHub,
                             const std::optional<ui::Animation>& animation) {
  const std::string locale = app::Localization::localeTag();
  switch (kind_) {
    case Status::none: break;
    case Status::downloading:
      // The only text that takes the animation, because it counts from one progress to the next.
      counting_->setText(qt(ModelRowLook::downloadText(row.status.progress, row.sizeBytes, locale)), animation);
      break;
    case Status::notInstalled: text_->setText(qt(ModelRowLook::notInstalledText(row.sizeBytes, locale))); break;
    case Status::downloadFailed:
      text_->setText(qt(ModelRowLook::notInstalledText(row.sizeBytes, locale)));
      // Without a stored failure the sentence already shown is left as it is.
      if (row.downloadFailure) error_->setText(qt(app::UserFacingText::message(*row.downloadFailure, modelHub)));
      break;
    case Status::ready: text_->setText(qt(ModelRowLook::readyText(row.sizeBytes, locale))); break;
    case Status::preparing: text_->setText(qt(ModelRowLook::preparingText(readiness.firstTime))); break;
    case Status::preparationFailed: error_->setText(qt(readiness.message)); break;
  }
  // A new text can wrap to another height, so the surrounding layout is told to ask again.
  updateGeometry();
}

void ModelStatusView::paintEvent(QPaintEvent*) {
  // The dots take a fixed colour: they follow the appearance the row is drawn in (a window's
  // theme, a shot's) as it paints, before they do.
  if (!dots_) return;
  const QColor tint = ui::Color::tovikTextSecondary.resolve(this);
  // Most paints end here; the dots get a new tint only when the resolved colour differs from the
  // last one.
  if (tint == dotsTint_) return;
  dotsTint_ = tint;
  dots_->setTint(tint);
}

// Makes the control for one kind, with the row giving the ring its first value. A button made in
// the switch is added after it, in one place for all kinds.
ModelControlView::ModelControlView(ModelRowLook::Control kind, const app::ModelRow& row, const ModelRowActions& actions,
                                   QWidget* parent)
    : QWidget(parent), kind_(kind) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  switch (kind) {
    case Control::none: break;
    case Control::progressAndCancel: {
      // Starts at the progress already reached, so a view made in the middle of a download does
      // not begin from zero.
      ring_ = new ui::ProgressRing(ModelRowLook::clampedProgress(row.status.progress), 20, 2.5);
      button_ = new ui::Button({}, ui::ButtonStyle::icon(ui::Color::tovikTextSecondary));
      button_->setIcon(iconPaint(ui::TovikIconName::xmark), {14, 14});
      // The button has only an icon, so the tooltip and the accessible name carry its meaning.
      button_->setToolTip(qtr("Отменить загрузку"));
      button_->setAccessibleName(qtr("Отменить загрузку"));
      connect(button_, &QAbstractButton::clicked, this, [cancel = actions.cancelDownload] { run(cancel); });
      // Added before the shared line that adds the button, so the ring stands to its left.
      layout->addWidget(ring_, 0, Qt::AlignVCenter);
      break;
    }
    case Control::deleteButton:
      button_ = new ui::Button(qtr("Удалить модель…"), ui::ButtonStyle::soft(ui::Color::tovikText, true));
      connect(button_, &QAbstractButton::clicked, this, [ask = actions.askDelete] { run(ask); });
      break;
    case Control::downloadButton:
      button_ = new ui::Button(qtr("Скачать"), ui::ButtonStyle::accent(true));
      button_->setIcon(iconPaint(ui::TovikIconName::download), {13, 13});
      connect(button_, &QAbstractButton::clicked, this, [download = actions.download] { run(download); });
      break;
  }
  if (button_) layout->addWidget(button_, 0, Qt::AlignVCenter);
  // Holds the control at its size hint, leaving spare room in the row to its neighbours.
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Only a download's ring changes in place; for the other kinds there is nothing to do.
void ModelControlView::update(const app::ModelRow& row) {
  if (ring_) ring_->setProgress(ModelRowLook::clampedProgress(row.status.progress));
}

}  // namespace tovik::settings
