#include "app/settings/TovikTextField.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>

#include "app/ui/Fonts.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Shapes.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/Theme.h"

namespace tovik::settings {
namespace {

constexpr double kFocusDuration = 0.15;

}  // namespace

void SnapshotLineEdit::paintEvent(QPaintEvent* event) {
  if (!ui::snapshotMode(this)) QLineEdit::paintEvent(event);
}

TovikTextField::TovikTextField(const QString& placeholder, const QString& text, QWidget* parent)
    : QWidget(parent),
      edit_(new SnapshotLineEdit(text, this)),
      focus_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 0, [this] { update(); })) {
  edit_->setFrame(false);
  edit_->setPlaceholderText(placeholder);
  edit_->setFont(ui::Font::tovikBody.qfont());
  edit_->setAttribute(Qt::WA_TranslucentBackground);
  edit_->setAutoFillBackground(false);
  edit_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
  edit_->installEventFilter(this);
  setFocusProxy(edit_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

TovikTextField::~TovikTextField() = default;

double TovikTextField::focusProgress() const { return focus_->value(); }

QSize TovikTextField::sizeHint() const {
  const int height = QFontMetrics(ui::Font::tovikBody.qfont()).height() + 2 * kPaddingY;
  return {160, height};
}

QSize TovikTextField::minimumSizeHint() const { return {2 * kPaddingX, sizeHint().height()}; }

bool TovikTextField::eventFilter(QObject* watched, QEvent* event) {
  if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    focus_->animate(event->type() == QEvent::FocusIn ? 1 : 0, ui::Animation::easeOut(kFocusDuration));
  } else if (watched == edit_ && event->type() == QEvent::PaletteChange) {
    update();
  }
  return QWidget::eventFilter(watched, event);
}

void TovikTextField::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  edit_->setGeometry(rect().adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY));
}

void TovikTextField::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box = rect();
  const ui::Shape shape = ui::Shape::roundedRect(kRadius);
  const bool snapshot = ui::snapshotMode(this);
  ui::fillShape(painter, shape, box, ui::Color::tovikSurfaceSecondary.resolve(this));
  const double progress = snapshot ? 0 : focus_->value();
  const QColor border = ui::mixColors(ui::Color::tovikHairline.resolve(this),
                                      ui::withAlpha(ui::Color::tovikText.resolve(this), 0.6), progress);
  ui::strokeInside(painter, shape, box, 1, border);

  // The typed text's colour follows the appearance at every paint.
  QPalette palette = edit_->palette();
  palette.setColor(QPalette::Text, ui::Color::tovikText.resolve(this));
  palette.setColor(QPalette::PlaceholderText, ui::Color::tovikTextTertiary.resolve(this));
  if (palette != edit_->palette()) edit_->setPalette(palette);

  if (!snapshot) return;
  const bool empty = edit_->text().isEmpty();
  const QString shown = empty ? edit_->placeholderText() : edit_->text();
  const QRectF content = box.adjusted(kPaddingX, kPaddingY, -kPaddingX, -kPaddingY);
  painter.setFont(ui::Font::tovikBody.qfont());
  painter.setPen((empty ? ui::Color::tovikTextTertiary : ui::Color::tovikText).resolve(this));
  painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   shown);
}

}  // namespace tovik::settings
