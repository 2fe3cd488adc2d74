/*
 * Lays out the crash prompt's card and sends its two buttons to the callbacks given at
 * construction. The view fixes its own size once, from the height its texts need at the content
 * width, so the card must have its content before the size is taken. The callbacks are looked up
 * at the moment of a click, which lets disarm() silence the buttons at any time.
 */
#include "app/reportviews/CrashPromptView.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <utility>

#include "app/settings/SettingsText.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/TextLabel.h"

namespace tovik::reportviews {
namespace {

// Runs a copy: the action may disarm the view, which drops the original.
void run(const std::function<void()>& action) {
  // Empty after disarm(), or when no callback was given; calling an empty std::function would
  // throw.
  if (!action) return;
  const std::function<void()> copy = action;
  copy();
}

}  // namespace

CrashPromptView::CrashPromptView(std::function<void()> onReport, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent),
      onReport_(std::move(onReport)),
      onDismiss_(std::move(onDismiss)),
      card_(new ui::Card(kPadding)),
      title_(new ui::TextLabel(settings::qtr("Tovik неожиданно закрылся"), ui::Font::tovikBodyMedium,
                               ui::Color::tovikText)),
      message_(new ui::TextLabel(
          settings::qtr("Отправить отчёт? Вы увидите всё, что в нём, и сами выберете, как отправить."),
          ui::Font::tovikCaption, ui::Color::tovikTextSecondary)),
      dismiss_(new ui::Button(settings::qtr("Не сейчас"), ui::ButtonStyle::soft(ui::Color::tovikText, true))),
      report_(new ui::Button(settings::qtr("Отправить отчёт…"), ui::ButtonStyle::accent(true))) {
  auto* content = new QWidget;
  // The fixed width is the one sizeHint() measures at, so the height found there fits the wrapped
  // texts.
  content->setFixedWidth(kContentWidth);
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* top = new QHBoxLayout;
  top->setSpacing(12);
  top->addWidget(new ui::IconTile(ui::AppIcon::line(ui::TovikIconName::report), ui::Color::tovikText,
                                  ui::Color::tovikSurfaceSecondary, 32),
                 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(title_);
  texts->addWidget(message_);
  top->addLayout(texts, 1);
  column->addLayout(top);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  buttons->addWidget(dismiss_, 0, Qt::AlignVCenter);
  buttons->addWidget(report_, 0, Qt::AlignVCenter);
  column->addLayout(buttons);
  card_->setContent(content);

  card_->setParent(this);
  setAttribute(Qt::WA_TranslucentBackground);
  // Needs the finished layout, as sizeHint() reads the card's content.
  setFixedSize(sizeHint());

  // Captures the view and not the callback, so a click after disarm() finds an empty function.
  connect(dismiss_, &QAbstractButton::clicked, this, [this] { run(onDismiss_); });
  connect(report_, &QAbstractButton::clicked, this, [this] { run(onReport_); });
}

void CrashPromptView::disarm() {
  onReport_ = nullptr;
  onDismiss_ = nullptr;
}

QSize CrashPromptView::sizeHint() const {
  const QLayout* layout = card_->content()->layout();
  // Where texts wrap, the height depends on the width, and the plain size hint could be wrong for
  // 300.
  const int content = layout->hasHeightForWidth() ? layout->totalHeightForWidth(kContentWidth)
                                                  : layout->totalSizeHint().height();
  // Margin and padding count on both sides: 2 * (12 + 14) = 52, so content 90 high gives a view
  // 142 high.
  return {kWidth, 2 * (kMargin + kPadding) + content};
}

QRectF CrashPromptView::cardFrame() const {
  // At the fixed width of 352 the card spans from 12 to 340, which is 328 wide.
  return QRectF(kMargin, kMargin, width() - 2 * kMargin, height() - 2 * kMargin);
}

// The card widget reaches past the card by its shadow room (the view clips the little that
// passes its bottom margin).
void CrashPromptView::resizeEvent(QResizeEvent*) {
  card_->setGeometry(cardFrame().toRect().marginsAdded(ui::Card::shadowRoom()));
}

}  // namespace tovik::reportviews
