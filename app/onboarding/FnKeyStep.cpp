/*
 * Shows one card per selectable dictation key and stores the key the user clicks. A click goes to
 * `choose`, which only edits the settings; the cards change in `refresh`, which runs on the
 * bridge's `settingsChanged` and reads the key in use back. The settings therefore stay the single
 * source of the selection, whoever changed them. Each card blends between its plain and selected
 * look through one animated value from 0 to 1.
 */
#include "app/onboarding/FnKeyStep.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/model/Localization.h"
#include "app/onboarding/StepLayout.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "app/ui/Theme.h"
#include "app/ui/Transitions.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::onboarding {
namespace {

QString qtext(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

// Keeps the order of `allCases`, which becomes the order of the cards from left to right; fn gets
// no card.
std::vector<app::HotkeyChoice> FnKeyStep::choices() {
  std::vector<app::HotkeyChoice> keys;
  for (app::HotkeyChoice choice : app::HotkeyChoices::allCases) {
    if (choice != app::HotkeyChoice::fn) keys.push_back(choice);
  }
  return keys;
}

std::string FnKeyStep::subtitle(app::HotkeyChoice choice) {
  // The switch works on what `inUse` returns, not on the choice passed in, so the caption belongs
  // to the key that really applies.
  switch (app::HotkeyChoices::inUse(choice)) {
    // The key works as AltGr in many layouts, and AltGr would start a dictation.
    case app::HotkeyChoice::rightOption: return app::tr("Не для раскладок с AltGr");
    // Its lone press is masked while the program watches it.
    case app::HotkeyChoice::rightCommand: return app::tr("Не откроет меню запуска");
    case app::HotkeyChoice::rightControl:
    case app::HotkeyChoice::fn: break;
  }
  return app::tr("Рекомендуем");
}

// `layout_` starts null because the row of cards must be complete before it can be handed to the
// step layout.
FnKeyStep::FnKeyStep(const PageContext& context, QWidget* parent)
    : QWidget(parent), bridge_(context.bridge), layout_(nullptr) {
  auto* row = new QWidget;
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(static_cast<int>(kCardSpacing));
  for (app::HotkeyChoice choice : choices()) {
    auto* card = new KeyChoiceCard(choice);
    // The choice is captured by value, since the loop variable is gone by the time of a click.
    connect(card, &QAbstractButton::clicked, this, [this, choice] { choose(choice); });
    rowLayout->addWidget(card);
    cards_.push_back(card);
  }
  // Must follow the loop: the size hint covers only the cards added so far.
  row->setFixedSize(rowLayout->sizeHint());

  auto* art = new QWidget;  // the page has no illustration: its area stays empty
  layout_ = new StepLayout(qtext(app::tr("Клавиша для диктовки")), qtext(app::tr("Выберите клавишу, которую будете удерживать.")),
                           kArtHeight, art, row);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(layout_);

  connect(&bridge_, &app::ViewModelBridge::settingsChanged, this, &FnKeyStep::refresh);
  // The signal reports only later changes, so the first selection has to be set by hand.
  refresh();
}

FnKeyStep::~FnKeyStep() = default;

void FnKeyStep::refresh() {
  const app::HotkeyChoice chosen = bridge_.viewModel().settings.get().keyInUse();
  const std::optional<ui::Animation> animation = ui::animationFor(this, ui::Animation::easeInOut(kChange));
  // Each card is compared with the one key in use, so the old card is cleared in the same pass
  // that marks the new one. A key without a card would leave them all unselected.
  for (KeyChoiceCard* card : cards_) card->setSelected(card->choice() == chosen, animation);
}

void FnKeyStep::choose(app::HotkeyChoice choice) {
  // Always heard, the chosen key too: the settings are stored and applied again.
  bridge_.viewModel().settings.edit([choice](app::AppSettings& settings) { settings.hotkey = choice; });
}

KeyChoiceCard::KeyChoiceCard(app::HotkeyChoice choice, QWidget* parent)
    : ui::PushControl(parent),
      choice_(choice),
      subtitle_(qtext(FnKeyStep::subtitle(choice))),
      selection_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 0, [this] { update(); })) {
  setText(qtext(app::title(choice)));
  setAccessibleName(qtext(app::title(choice)));
  setAccessibleDescription(subtitle_);
  setFixedSize(sizeHint());
}

KeyChoiceCard::~KeyChoiceCard() = default;

void KeyChoiceCard::setSelected(bool selected, const std::optional<ui::Animation>& animation) {
  // `refresh` runs on any settings change, so an unchanged card returns here and an animation
  // under way is not started again.
  if (selected_ == selected) return;
  selected_ = selected;
  if (animation) {
    selection_->animate(selected ? 1 : 0, *animation);
  } else {
    selection_->set(selected ? 1 : 0);
  }
  update();
}

// Clamped because the value feeds colour mixing and the border width, which expect a share from 0
// to 1.
double KeyChoiceCard::selection() const { return std::clamp(selection_->value(), 0.0, 1.0); }

// Adds up the same padding, line heights and spacing that `paintEvent` uses to place the two
// lines, so a change in one must be made in the other. Rounding up keeps a fractional height from
// cutting the bottom.
QSize KeyChoiceCard::sizeHint() const {
  const double height = kPadY + ui::TextMetrics(ui::Font::tovikBodyMedium).lineHeight() + kSpacing +
                        ui::TextMetrics(ui::Font::tovikCaption).lineHeight() + kPadY;
  return QSize(static_cast<int>(kWidth), static_cast<int>(std::ceil(height)));
}

// The full rectangle takes clicks, including the corners outside the rounded outline.
QPainterPath KeyChoiceCard::hitShape() const {
  QPainterPath whole;
  whole.addRect(QRectF(rect()));
  return whole;
}

void KeyChoiceCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  const ui::Shape shape = ui::Shape::roundedRect(kRadius);
  const double s = selection();
  ui::fillShape(painter, shape, bounds, ui::mixColors(ui::Site::surface, ui::Site::surface2, s));
  // The border grows with the selection: 1 wide at s = 0, 1.25 halfway and 1.5 when selected.
  ui::strokeInside(painter, shape, bounds, 1 + 0.5 * s, ui::mixColors(ui::Site::line, ui::Site::fg, s));
  const double titleHeight = ui::TextMetrics(ui::Font::tovikBodyMedium).lineHeight();
  const double subtitleHeight = ui::TextMetrics(ui::Font::tovikCaption).lineHeight();
  painter.setPen(ui::Site::fg);
  ui::drawText(painter, ui::Font::tovikBodyMedium, QRectF(0, kPadY, width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop,
               text());
  painter.setPen(ui::Site::muted);
  ui::drawText(painter, ui::Font::tovikCaption, QRectF(0, kPadY + titleHeight + kSpacing, width(), subtitleHeight),
               Qt::AlignHCenter | Qt::AlignTop, subtitle_);
  // Drawn last so that the fill and border do not cover the ring.
  if (showsFocusRing()) paintFocusRing(painter, shape, bounds, ui::Site::fg, ui::Site::canvas);
}

}  // namespace tovik::onboarding
