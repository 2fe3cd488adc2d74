#include "app/onboarding/FnKeyStep.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/model/Localization.h"
#include "app/onboarding/SiteCard.h"
#include "app/onboarding/StepLayout.h"
#include "app/shell/ViewModelBridge.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Shapes.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/Text.h"
#include "app/ui/TextLabel.h"
#include "app/ui/TovikIcon.h"
#include "app/ui/Transitions.h"
#include "core/async/Sleep.h"

namespace tovik::onboarding {
namespace {

constexpr ui::Font kInstructionFont{13, ui::FontWeight::regular};
constexpr ui::Font kStepNumberFont{11, ui::FontWeight::semibold};
constexpr ui::Font kFreedFont{14, ui::FontWeight::medium};
constexpr double kCardRadius = 12;

QString qtext(const std::string& value) { return QString::fromStdString(value); }

// A lower card of the page: the onboarding card look at a fixed 576 × 82.
class LowerCard : public QWidget {
 public:
  LowerCard() { setFixedSize(FnKeyStep::kLowerWidth, FnKeyStep::kLowerHeight); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintSiteCardBackground(painter, rect(), kCardRadius);
    paintSiteCardBorder(painter, rect(), kCardRadius);
  }
};

// A step's number in a 20-pt Site.surface2 circle.
class StepNumber final : public QWidget {
 public:
  explicit StepNumber(int number) : number_(QString::number(number)) { setFixedSize(20, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::Site::surface2);
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(ui::Site::fg);
    ui::drawText(painter, kStepNumberFont, QRectF(rect()), Qt::AlignCenter, number_);
  }

 private:
  QString number_;
};

QWidget* instructionRow(int number, std::initializer_list<QWidget*> parts, QWidget* trailing) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addWidget(new StepNumber(number), 0, Qt::AlignVCenter);
  auto* words = new QHBoxLayout;
  words->setSpacing(0);
  for (QWidget* part : parts) words->addWidget(part, 0, Qt::AlignVCenter);
  layout->addLayout(words);
  layout->addStretch(1);
  if (trailing) layout->addWidget(trailing, 0, Qt::AlignVCenter);
  return row;
}

ui::TextLabel* words(const QString& value) { return new ui::TextLabel(value, kInstructionFont, ui::Site::fg); }

// How to free Fn: two numbered steps, the first with a button to the keyboard settings.
QWidget* makeInstructions(app::AppViewModel& model) {
  auto* card = new LowerCard;
  auto* open = new ui::SiteButton(qtext(app::tr("Открыть")), ui::SiteButtonStyle::secondary);
  QObject::connect(open, &QAbstractButton::clicked, card, [&model] { model.openKeyboardSettings(); });
  auto* globe = new ui::TovikIcon(ui::TovikIconName::globe, 13);
  globe->setColor(ui::Site::fg);
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->setSpacing(10);
  layout->addWidget(instructionRow(1, {words(qtext(app::tr("Откройте Системные настройки → Клавиатура")))}, open));
  layout->addWidget(instructionRow(
      2, {words(qtext(app::tr("Нажатие клавиши "))), globe, words(QStringLiteral(" → ") + qtext(app::tr("действие не требуется")))},
      nullptr));
  return card;
}

QWidget* makeFreed() {
  auto* card = new LowerCard;
  auto* check = new ui::TovikIcon(ui::TovikIconName::checkCircle, 20);
  check->setColor(ui::Color::tovikSuccess);
  auto* layout = new QHBoxLayout(card);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addStretch(1);
  layout->addWidget(check, 0, Qt::AlignVCenter);
  layout->addWidget(new ui::TextLabel(qtext(app::tr("fn свободна — всё готово")), kFreedFont, ui::Site::fg), 0,
                    Qt::AlignVCenter);
  layout->addStretch(1);
  return card;
}

}  // namespace

std::vector<app::HotkeyChoice> FnKeyStep::choices() {
  std::vector<app::HotkeyChoice> keys;
  for (app::HotkeyChoice choice : app::HotkeyChoices::allCases) {
    if (choice != app::HotkeyChoice::fn) keys.push_back(choice);
  }
  return keys;
}

bool FnKeyStep::fnBusy(app::HotkeyChoice chosen, std::optional<bool> fnKeyIsFree) {
  return chosen == app::HotkeyChoice::fn && fnKeyIsFree != true;
}

FnKeyStep::FnKeyStep(const PageContext& context, QWidget* parent)
    : QWidget(parent),
      bridge_(context.bridge),
      environment_(context.environment),
      onDone_(context.onDone),
      instructions_(makeInstructions(context.bridge.viewModel())),
      freed_(makeFreed()),
      lower_(new QWidget),
      layout_(nullptr),
      scope_(context.environment.executor) {
  auto* row = new QWidget;
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  rowLayout->setSpacing(static_cast<int>(kCardSpacing));
  for (app::HotkeyChoice choice : choices()) {
    auto* card = new KeyChoiceCard(choice);
    connect(card, &QAbstractButton::clicked, this, [this, choice] { choose(choice); });
    rowLayout->addWidget(card);
    cards_.push_back(card);
  }
  row->setFixedSize(rowLayout->sizeHint());

  instructions_->setParent(lower_);
  freed_->setParent(lower_);
  instructionsFade_ = std::make_unique<ui::Fade>(instructions_, 1);
  freedFade_ = std::make_unique<ui::Fade>(freed_, 1);
  lower_->setFixedSize(kLowerWidth, kLowerHeight);

  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(static_cast<int>(kContentSpacing));
  stack->addWidget(row, 0, Qt::AlignHCenter);
  stack->addWidget(lower_, 0, Qt::AlignHCenter);
  content->setFixedSize(stack->sizeHint());

  auto* art = new QWidget;  // the page has no illustration: its area stays empty
  layout_ = new StepLayout(qtext(app::tr("Клавиша для диктовки")), qtext(app::tr("Выберите клавишу, которую будете удерживать.")),
                           kArtHeight, art, content);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(layout_);

  connect(&bridge_, &app::ViewModelBridge::settingsChanged, this, &FnKeyStep::refresh);
  connect(&bridge_, &app::ViewModelBridge::fnKeyIsFreeChanged, this, &FnKeyStep::refresh);
  refresh();
}

FnKeyStep::~FnKeyStep() = default;

void FnKeyStep::refresh() {
  const app::AppViewModel& model = bridge_.viewModel();
  const app::HotkeyChoice chosen = model.settings.get().hotkey;
  const std::optional<ui::Animation> animation = ui::animationFor(this, ui::Animation::easeInOut(kChange));
  for (KeyChoiceCard* card : cards_) card->setSelected(card->choice() == chosen, animation);
  const bool busy = fnBusy(chosen, model.fnKeyIsFree.get());
  showCard(instructions_, *instructionsFade_, busy, animation);
  showCard(freed_, *freedFade_, !busy && chosen == app::HotkeyChoice::fn && freedHere_, animation);
}

void FnKeyStep::showCard(QWidget* card, ui::Fade& fade, bool shown, const std::optional<ui::Animation>& animation) {
  if (shown == card->isVisibleTo(lower_)) return;
  if (shown) {
    fade.fadeTo(animation ? 0 : 1, std::nullopt);
    card->show();
    fade.fadeTo(1, animation);
  } else {
    // Gone at once (it takes no input), its picture fading where it was.
    if (animation) ui::fadeOutPicture(card, *animation);
    card->hide();
    fade.fadeTo(1, std::nullopt);
  }
}

void FnKeyStep::choose(app::HotkeyChoice choice) {
  // Always heard, the chosen key too: the settings are stored and applied again.
  bridge_.viewModel().settings.edit([choice](app::AppSettings& settings) { settings.hotkey = choice; });
}

void FnKeyStep::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (ui::snapshotMode(this) || watching()) return;
  watch_ = scope_.spawn(watch(this));
}

void FnKeyStep::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (watch_) watch_->cancel();
  watch_.reset();
}

Task<void> FnKeyStep::watch(FnKeyStep* page) {
  app::AppViewModel& model = page->bridge_.viewModel();
  std::optional<bool> previous = model.fnKeyIsFree.get();
  for (;;) {
    model.refreshFnKeyState();
    const auto fnChosen = [&model] { return model.settings.get().hotkey == app::HotkeyChoice::fn; };
    if (fnChosen() && previous == false && model.fnKeyIsFree.get() == true) {
      page->freedHere_ = true;
      page->refresh();
      if (model.bringOnboardingToFront) model.bringOnboardingToFront();
      co_await sleepThroughCancellation(page->environment_.clock, kConfirmDelay);
      const bool cancelled = co_await isCancelled;
      if (!cancelled && fnChosen() && model.fnKeyIsFree.get() == true && page->onDone_) page->onDone_();
    }
    previous = model.fnKeyIsFree.get();
    co_await sleep(page->environment_.clock, kPollInterval);
  }
}

KeyChoiceCard::KeyChoiceCard(app::HotkeyChoice choice, QWidget* parent)
    : ui::PushControl(parent),
      choice_(choice),
      selection_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 0, [this] { update(); })) {
  setText(qtext(app::title(choice)));
  setAccessibleName(qtext(app::title(choice)));
  setAccessibleDescription(qtext(app::tr("Без настройки системы")));
  setFixedSize(sizeHint());
}

KeyChoiceCard::~KeyChoiceCard() = default;

void KeyChoiceCard::setSelected(bool selected, const std::optional<ui::Animation>& animation) {
  if (selected_ == selected) return;
  selected_ = selected;
  if (animation) {
    selection_->animate(selected ? 1 : 0, *animation);
  } else {
    selection_->set(selected ? 1 : 0);
  }
  update();
}

double KeyChoiceCard::selection() const { return std::clamp(selection_->value(), 0.0, 1.0); }

QSize KeyChoiceCard::sizeHint() const {
  const double height = kPadY + ui::TextMetrics(ui::Font::tovikBodyMedium).lineHeight() + kSpacing +
                        ui::TextMetrics(ui::Font::tovikCaption).lineHeight() + kPadY;
  return QSize(static_cast<int>(kWidth), static_cast<int>(std::ceil(height)));
}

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
  ui::strokeInside(painter, shape, bounds, 1 + 0.5 * s, ui::mixColors(ui::Site::line, ui::Site::fg, s));
  const double titleHeight = ui::TextMetrics(ui::Font::tovikBodyMedium).lineHeight();
  const double subtitleHeight = ui::TextMetrics(ui::Font::tovikCaption).lineHeight();
  painter.setPen(ui::Site::fg);
  ui::drawText(painter, ui::Font::tovikBodyMedium, QRectF(0, kPadY, width(), titleHeight), Qt::AlignHCenter | Qt::AlignTop,
               text());
  painter.setPen(ui::Site::muted);
  ui::drawText(painter, ui::Font::tovikCaption, QRectF(0, kPadY + titleHeight + kSpacing, width(), subtitleHeight),
               Qt::AlignHCenter | Qt::AlignTop, qtext(app::tr("Без настройки системы")));
  if (showsFocusRing()) paintFocusRing(painter, shape, bounds, ui::Site::fg, ui::Site::canvas);
}

}  // namespace tovik::onboarding
