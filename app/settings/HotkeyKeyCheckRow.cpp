/*
 * Polls the model for the state of the dictation key while the row is visible and shows the
 * verdict as a dot and a sentence. Each reading goes through the latch, which decides whether the
 * shown verdict changes; only then are the label and the dot refreshed.
 */
#include "app/settings/HotkeyKeyCheckRow.h"

#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

#include "app/model/AppViewModel.h"
#include "app/settings/SettingsView.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/StatusDot.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "core/async/RepeatingTimer.h"

namespace tovik::settings {
namespace {

using Kind = app::HotkeyKeyCheck::Kind;

}  // namespace

bool KeyCheckLatch::update(const app::HotkeyKeyCheck& reading, double now) {
  const bool pressed = reading.kind != Kind::notPressed;
  // Extended on each pressed reading, even one equal to what is shown, so the hold counts from the
  // last such poll. Pressed last at 10.0, the verdict ignores notPressed at 11.4 and gives way at
  // 11.5.
  if (pressed) keepUntil_ = now + kHoldSeconds;
  if (!pressed && shown_.kind != Kind::notPressed && now < keepUntil_) return false;
  if (reading == shown_) return false;
  shown_ = reading;
  return true;
}

HotkeyKeyCheckRow::HotkeyKeyCheckRow(app::AppViewModel& model, const SettingsEnvironment& environment, QWidget* parent)
    : QWidget(parent), model_(model), executor_(environment.executor), clock_(environment.clock) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(kInsetX, 10, kInsetX, 10);
  // The dot, painted by the row, and the spacing after it: a layout puts no spacing beside a
  // spacer item.
  layout->setSpacing(0);
  // Rounded up to whole pixels: 7 + 8 = 15.
  layout->addSpacing(static_cast<int>(std::ceil(kDotSize + kDotSpacing)));
  label_ = new ui::TextLabel(QString::fromStdString(latch_.shown().text()), ui::Font::tovikCaption,
                             ui::Color::tovikTextSecondary);
  layout->addWidget(label_, 1);
}

HotkeyKeyCheckRow::~HotkeyKeyCheckRow() = default;

ui::Color HotkeyKeyCheckRow::dotColor(const app::HotkeyKeyCheck& check) {
  switch (check.kind) {
    case Kind::notPressed: return ui::Color::tovikTextSecondary;
    case Kind::accepted: return ui::Color::tovikSuccess;
    // Each kind other than the two above counts as a fault, including one added later.
    default: return ui::Color::tovikDanger;
  }
}

double HotkeyKeyCheckRow::dotOpacity(const app::HotkeyKeyCheck& check) {
  return check.kind == Kind::notPressed ? 0.5 : 1;
}

void HotkeyKeyCheckRow::poll() {
  std::optional<app::HotkeyKeyCheck> reading;
  if (model_.hotkeyKeyCheck) reading = model_.hotkeyKeyCheck();
  if (latch_.update(reading.value_or(app::HotkeyKeyCheck{}), clock_.uptime())) showVerdict();
}

void HotkeyKeyCheckRow::showVerdict() {
  label_->setText(QString::fromStdString(latch_.shown().text()));
  // The label repaints itself, but the dot belongs to the row and needs its own update.
  update();
}

void HotkeyKeyCheckRow::paintEvent(QPaintEvent*) {
  // The dot is drawn here, not by a widget of its own, so that the row reads as its sentence.
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double line = ui::TextMetrics(ui::Font::tovikCaption).lineHeight();
  // Centred on the label's first line, so it stays beside the start of a sentence that wraps.
  const QRectF dot(kInsetX, label_->y() + (line - kDotSize) / 2, kDotSize, kDotSize);
  ui::StatusDot::paintDot(painter, dot, ui::withAlpha(dotColor(shown()).resolve(this), dotOpacity(shown())));
}

void HotkeyKeyCheckRow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A running timer is kept, so a repeated show event does not start a second one.
  if (timer_) return;
  poll();
  timer_ = std::make_unique<RepeatingTimer>(clock_, executor_, kPollSeconds, [this] { poll(); });
}

void HotkeyKeyCheckRow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // The latch keeps its verdict and hold time, so the poll on the next show decides whether the
  // old verdict still stands.
  timer_.reset();
}

}  // namespace tovik::settings
