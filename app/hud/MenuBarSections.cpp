/*
 * Lays out and paints the upper half of the menu-bar panel: the status header and the cards of its
 * middle. The header places its children by hand and cross-fades two status labels through one
 * animated value, while the cards leave their children to Qt layouts. Heights follow from widths,
 * since the texts wrap, so measuring and placing or painting must use the same numbers. The cards
 * hold no application state: they get their text when built, and the owner supplies or connects
 * the actions.
 */
#include "app/hud/MenuBarSections.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/model/Localization.h"
#include "app/ui/Button.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/Fonts.h"
#include "app/ui/IconShape.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/Shapes.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/StatusDot.h"
#include "app/ui/SymbolGlyphs.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/viewbase/ProblemActions.h"

namespace tovik::hud {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Rounds up to whole pixels so that text is not cut, yet forgives floating-point noise: 18.2 gives
// 19, but 18.0000000001 gives 18.
int up(double value) { return static_cast<int>(std::ceil(value - 1e-9)); }

constexpr ui::Font kCopyFont{11, ui::FontWeight::semibold};
constexpr double kCopySymbol = 11, kCopySpacing = 4;

}  // namespace

// --- Header -----------------------------------------------------------------------------------

MenuBarHeader::MenuBarHeader(QWidget* parent)
    : QWidget(parent),
      dot_(new ui::StatusDot(ui::Color::tovikSuccess, false, kDot, this)),
      status_(new ui::TextLabel({}, ui::Font::tovikHeadline, ui::Color::tovikText, this)),
      previous_(new ui::TextLabel({}, ui::Font::tovikHeadline, ui::Color::tovikText, this)),
      detail_(new ui::TextLabel({}, ui::Font::tovikCaption, ui::Color::tovikTextSecondary, this)),
      fade_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 1, [this] { applyFade(); })) {
  // Without this flag a parent layout would not ask heightForWidth, and a wrapped detail line
  // would not get its height.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  previous_->hide();
}

MenuBarHeader::~MenuBarHeader() = default;

// May be called with an unchanged status: the dot and detail are then updated without starting a
// fade. A running fade goes on.
void MenuBarHeader::setStatus(ui::Color color, bool pulsing, const QString& status, const QString& detail) {
  dot_->setColor(color);
  dot_->setPulsing(pulsing);
  // The old text must be taken before setText replaces it below. A change in the middle of a fade
  // starts again from 0 with the line that was coming in as the outgoing one. The first text, and
  // changes while hidden or in a snapshot, appear at once.
  if (status != status_->text() && !status_->text().isEmpty() && isVisible() && !ui::snapshotMode(this)) {
    previous_->setText(status_->text());
    previous_->show();
    fade_->set(0);
    fade_->animate(1, ui::Animation::easeInOut(kFadeSeconds));
  }
  status_->setText(status);
  applyFade();
  detail_->setText(detail);
  updateGeometry();
  // New text can change the labels' heights while the header's size stays the same, and Qt then
  // sends no resize event. The handler ignores its argument, so null will do.
  resizeEvent(nullptr);
}

int MenuBarHeader::heightForWidth(int width) const {
  // At a width of 300 the texts get 300 - 16 - 8 - 10 - 16 = 250. The lower bound of 1 keeps the
  // width positive in a header too narrow for any text.
  const int w = std::max(1, static_cast<int>(textWidth(width)));
  // The gap of 2 is the one resizeEvent leaves above the detail line; change both together. With
  // lines of 20 and 16 the texts take 38 and the header 14 + 38 + 12 = 64.
  const double texts = status_->heightForWidth(w) + 2 + detail_->heightForWidth(w);
  return up(kTop + std::max(kDotTop + kDot, texts) + kBottom);
}

QSize MenuBarHeader::sizeHint() const { return {300, heightForWidth(300)}; }

void MenuBarHeader::resizeEvent(QResizeEvent*) {
  // The dot's centre lies at x = 16 + 4 = 20 and y = 14 + 5 + 4 = 23. If its widget were 16 wide,
  // its left edge would be at 20 - 8 = 12.
  const QSize dotSize = dot_->sizeHint();
  // The dot's own widget keeps room for its ring: place it by the dot's centre.
  dot_->setGeometry(static_cast<int>(std::lround(kLeft + kDot / 2 - dotSize.width() / 2.0)),
                    static_cast<int>(std::lround(kTop + kDotTop + kDot / 2 - dotSize.height() / 2.0)), dotSize.width(),
                    dotSize.height());
  const int x = static_cast<int>(kLeft + kDot + kSpacing);
  const int w = std::max(1, static_cast<int>(textWidth(width())));
  const int statusHeight = status_->heightForWidth(w);
  status_->setGeometry(x, static_cast<int>(kTop), w, statusHeight);
  // The outgoing line lies exactly over the new one, but is measured by itself as it may wrap
  // differently.
  previous_->setGeometry(x, static_cast<int>(kTop), w, previous_->heightForWidth(w));
  detail_->setGeometry(x, static_cast<int>(kTop) + statusHeight + 2, w, detail_->heightForWidth(w));
}

// Runs on each step of the animation and from setStatus. The two opacities add up to 1, and at the
// end the old line is hidden, not just transparent.
void MenuBarHeader::applyFade() {
  const double t = std::clamp(fade_->value(), 0.0, 1.0);
  status_->setOpacity(t);
  previous_->setOpacity(1 - t);
  if (t >= 1) previous_->hide();
}

// --- Card -------------------------------------------------------------------------------------

PanelCard::PanelCard(QWidget* parent) : QWidget(parent) {}

void PanelCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const ui::Shape shape = ui::Shape::roundedRect(kRadius);
  ui::fillShape(painter, shape, QRectF(rect()), ui::Color::tovikSurface.resolve(this));
  // Drawn after the fill, which would otherwise cover the border.
  ui::strokeInside(painter, shape, QRectF(rect()), 1, ui::Color::tovikSeparator.resolve(this));
}

// --- Copy button ------------------------------------------------------------------------------

CopyButton::CopyButton(QWidget* parent) : PushControl(parent) {
  ui::installControlAccessibility();
  // Tab reaches the button, but a click does not move the focus to it.
  setFocusPolicy(Qt::TabFocus);
  setCopied(false);
}

void CopyButton::setCopied(bool copied) {
  copied_ = copied;
  setText(qs(copied ? app::tr("Скопировано") : app::tr("Копировать")));
  updateGeometry();
  update();
}

QSize CopyButton::sizeHint() const {
  const ui::TextMetrics metrics(kCopyFont);
  const QSizeF glyph = ui::symbolGlyphSize(kCopySymbol);
  // Wide enough for either title, so that the confirmation never moves the header's spacer.
  const double title = std::max(metrics.width(qs(app::tr("Копировать"))), metrics.width(qs(app::tr("Скопировано"))));
  // The 4 extra points are a margin of 2 on each side; paintEvent counts on the right one.
  return {up(glyph.width() + kCopySpacing + title + 4), up(std::max(glyph.height(), metrics.lineHeight()) + 4)};
}

void CopyButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor color = (copied_ ? ui::Color::tovikSuccess : ui::Color::tovikText).resolve(this);
  const QSizeF glyph = ui::symbolGlyphSize(kCopySymbol);
  const ui::TextMetrics metrics(kCopyFont);
  const double titleWidth = metrics.width(text());
  const double contentWidth = glyph.width() + kCopySpacing + titleWidth;
  // In a width of 87, a glyph of 13 and a title of 60 make 13 + 4 + 60 = 77, so the glyph starts
  // at 87 - 2 - 77 = 8 and the title ends 2 short of the edge. The shorter title thus leaves its
  // spare room on the left.
  const double left = width() - 2 - contentWidth;  // trailing, like the text it replaces
  const QRectF glyphRect(left, (height() - glyph.height()) / 2, glyph.width(), glyph.height());
  ui::paintSymbol(painter, copied_ ? "checkmark" : "doc.on.doc", glyphRect, kCopySymbol, ui::SymbolWeight::semibold,
                  color);
  painter.setPen(color);
  ui::drawText(painter, kCopyFont, QRectF(glyphRect.right() + kCopySpacing, 0, titleWidth + 1, height()),
               Qt::AlignLeft | Qt::AlignVCenter, text());
  if (showsFocusRing()) {
    paintFocusRing(painter, ui::Shape::roundedRect(4), QRectF(rect()), ui::Color::tovikText.resolve(this),
                   ui::Color::tovikBackground.resolve(this));
  }
}

// --- Clamped text -----------------------------------------------------------------------------

ClampedText::ClampedText(const QString& text, int maxLines, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(maxLines) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The text is painted, not held by a label, so assistive tools get it from here, and in full
  // even where the painting cuts it.
  setAccessibleName(text);
}

int ClampedText::heightForWidth(int width) const {
  // Font, text and line limit must match those in paintEvent, or the paragraph would not fit the
  // height given to it.
  return up(ui::paragraphSize(ui::Font::tovikBody, text_, width, {.maxLines = maxLines_}).height());
}

QSize ClampedText::sizeHint() const { return {250, heightForWidth(250)}; }

void ClampedText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(ui::Color::tovikText.resolve(this));
  ui::drawParagraph(painter, ui::Font::tovikBody, QRectF(rect()), text_, {.maxLines = maxLines_});
}

// --- Last dictation ---------------------------------------------------------------------------

LastDictationCard::LastDictationCard(const QString& dictation, QWidget* parent)
    : PanelCard(parent), copy_(new CopyButton), text_(new ClampedText(dictation, 3)) {
  // The button and the text are made without a parent; the layout hands them to the card, which
  // then deletes them. The button's click is left for the owner to connect.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(6);
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(new ui::TextLabel(qs(app::tr("Последняя диктовка")), ui::Font::tovikSectionLabel,
                                   ui::Color::tovikTextTertiary),
                 0, Qt::AlignVCenter);
  top->addStretch(1);
  top->addWidget(copy_, 0, Qt::AlignVCenter);
  column->addLayout(top);
  column->addWidget(text_);
}

// --- Call to action ---------------------------------------------------------------------------

CallToActionCard::CallToActionCard(const QString& sentenceText, std::function<void()> download, QWidget* parent)
    : PanelCard(parent) {
  // This form leaves error_ and actions_ null, and the other leaves download_ and sentence_ null,
  // so callers test the accessors before use.
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(8);
  sentence_ = new ui::TextLabel(sentenceText, ui::Font::tovikCaption, ui::Color::tovikTextSecondary);
  column->addWidget(sentence_);
  download_ = new ui::Button(qs(app::tr("Скачать модель")), ui::ButtonStyle::accent(true));
  download_->setIcon(
      [](QPainter& painter, const QRectF& box, const QColor& color) {
        ui::paintIcon(painter, ui::TovikIconName::download, box, color);
      },
      QSizeF(13, 13));
  // The function is called without a test, so it must not be empty. The lambda also drops the
  // checked flag that clicked carries.
  QObject::connect(download_, &ui::Button::clicked, this, [download = std::move(download)] { download(); });
  column->addWidget(download_, 0, Qt::AlignLeft);
}

CallToActionCard::CallToActionCard(const QString& failure, std::function<void()> retry, std::function<void()> report,
                                   QWidget* parent)
    : PanelCard(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  column->setSpacing(8);
  error_ = new settings::ErrorMessageLine(failure);
  column->addWidget(error_);
  actions_ = new settings::ProblemActions(qs(app::tr("Повторить")), std::move(retry), std::move(report), true, true);
  column->addWidget(actions_, 0, Qt::AlignLeft);
}

}  // namespace tovik::hud
