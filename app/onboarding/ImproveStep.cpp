/*
 * Builds the page that asks about usage statistics and carries the answer from a card press to the
 * view model. `choice_` is the page's single source of truth: showChoice copies it to both cards
 * and the illustration, and choose updates it, refreshes the look and then stores it. The cards
 * never change their own checked state on a press, so exactly one is chosen after each refresh.
 * The first real showing stores a yes if no answer is on record yet.
 */
#include "app/onboarding/ImproveStep.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app/model/AppViewModel.h"
#include "app/model/Localization.h"
#include "app/onboarding/ImproveArt.h"
#include "app/onboarding/MarkedTitle.h"
#include "app/onboarding/StepLayout.h"
#include "app/ui/ControlAccessibility.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/Shapes.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/TextLabel.h"
#include "app/ui/TovikIcon.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/settings/Defaults.h"

namespace tovik::onboarding {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

constexpr ui::Font kPrivacyFont{13, ui::FontWeight::medium};
constexpr double kPrivacyLineSpacing = 2, kTextGap = 2;

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// `from` eased to `to` by t; the ends exactly.
QColor mix(const QColor& from, const QColor& to, double t) {
  if (t <= 0) return from;
  if (t >= 1) return to;
  // Channels are rounded to the nearest whole value: 100 to 200 at t = 0.25 gives 125.
  // Intermediate colours are built from red, green and blue alone, so they are opaque; only the
  // two ends keep an alpha.
  const auto channel = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
  return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

// The answer card: a radio button named by its title and detail, checked while chosen.
class AnswerAccessible final : public QAccessibleWidget {
 public:
  // The casts to AnswerCard below are unchecked, so this interface may be created only for that
  // class, as the registration in the card's constructor does.
  explicit AnswerAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::RadioButton) {}
  QString text(QAccessible::Text t) const override {
    // Only the name is composed here; the description and other texts come from the base class.
    if (t != QAccessible::Name) return QAccessibleWidget::text(t);
    auto* card = static_cast<AnswerCard*>(widget());
    return card->titleLabel()->text() + QStringLiteral(", ") + card->detailLabel()->text();
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.checkable = true;
    s.checked = static_cast<AnswerCard*>(widget())->isChosen();
    s.focusable = true;
    return s;
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& action) override {
    // click() emits `clicked` just as a mouse press does, so an assistive tool's press reaches the
    // page and is stored. Setting the checked state directly would change the look alone.
    if (action == pressAction()) static_cast<AnswerCard*>(widget())->click();
  }
};

}  // namespace

// --- AnswerCard ----------------------------------------------------------------------------

AnswerCard::AnswerCard(ui::TovikIconName icon, const QString& title, const QString& detail, QWidget* parent)
    : PushControl(parent),
      check_(new ui::TovikIcon(ui::TovikIconName::circle, kCheckSize, std::nullopt, this)),
      title_(new ui::TextLabel(title, ui::Font::tovikBodyMedium, ui::Site::fg, this)),
      detail_(new ui::TextLabel(detail, ui::Font::tovikCaption, ui::Site::muted, this)),
      icon_(new ui::TovikIcon(icon, kIconSize, std::nullopt, this)),
      chosen_(std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 0, [this] { update(); })) {
  // The static local makes the registration run once per process, when the first card is built.
  // The string is the class's full name with its namespaces, so renaming either means changing it
  // too.
  static const bool registered = [] {
    ui::addAccessibleClass("tovik::onboarding::AnswerCard",
                           [](QWidget* widget) -> QAccessibleInterface* { return new AnswerAccessible(widget); });
    return true;
  }();
  (void)registered;
  // Qt ignores setChecked on a button that is not checkable, so setChosen depends on this.
  setCheckable(true);
  setFocusPolicy(Qt::StrongFocus);
  for (QWidget* part : std::initializer_list<QWidget*>{check_, title_, detail_, icon_}) {
    // Without this the icons and labels would receive presses that fall on them, and the card
    // would react only in the gaps between.
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  // The card is still hidden and unchecked here, so this sets the starting colours without an
  // animation.
  restyle();
}

AnswerCard::~AnswerCard() = default;

void AnswerCard::setChosen(bool chosen) {
  // Qt runs checkStateSet even when setChecked changes nothing. This check keeps a repeated
  // refresh from restyling the card and announcing a change that did not happen.
  if (chosen == isChecked()) return;
  setChecked(chosen);
}

// Qt calls this from setChecked once the new state is in place, so restyle and any accessibility
// client reading the state see the new value.
void AnswerCard::checkStateSet() {
  restyle();
  if (QAccessible::isActive()) {
    QAccessible::State changed;
    // The flag marks which part of the state changed, not its new value: it is true for unchecking
    // as well. The value itself is read through AnswerAccessible::state.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    QAccessible::updateAccessibility(&event);
  }
}

// The icons switch at once; only the fill and border ease, through `chosen_`. A card that is not
// visible jumps straight to its end look.
void AnswerCard::restyle() {
  const bool chosen = isChecked();
  check_->setName(chosen ? ui::TovikIconName::checkCircle : ui::TovikIconName::circle);
  check_->setColor(chosen ? ui::Site::fg : ui::Site::subtle);
  icon_->setColor(chosen ? ui::Site::fg : ui::Site::subtle);
  if (isVisible()) {
    chosen_->animate(chosen ? 1 : 0, ui::Animation::easeInOut(kChange));
  } else {
    chosen_->set(chosen ? 1 : 0);
  }
  update();
}

double AnswerCard::chosenAmount() const {
  if (ui::snapshotMode(this)) return isChecked() ? 1 : 0;
  // The clamp holds the border between 1 and 1.5 wide even if the animated value should leave its
  // range.
  return std::clamp(chosen_->value(), 0.0, 1.0);
}

// Border colour, border width and fill are all derived from the same amount, so they move in step:
// halfway through, the border is 1.25 wide.
QColor AnswerCard::borderColor() const { return mix(ui::Site::line, ui::Site::fg, chosenAmount()); }
double AnswerCard::borderWidth() const { return 1 + 0.5 * chosenAmount(); }
QColor AnswerCard::fillColor() const { return mix(ui::Site::surface, ui::Site::surface2, chosenAmount()); }

QSize AnswerCard::sizeHint() const {
  const double text = title_->sizeHint().height() + kTextGap + detail_->sizeHint().height();
  // The tallest of the text block and the two icons sets the height, so short text cannot make the
  // card clip its icons.
  const double inner = std::max({text, kCheckSize, kIconSize});
  return {static_cast<int>(kWidth), static_cast<int>(std::ceil(inner + 2 * kInsetY))};
}

// The children have no layout and are placed by hand here, centred on the card's middle. The text
// gets what is left between the icons: with a 17-wide end icon, 236 − 14 − 17 − 10 − 44 = 151.
void AnswerCard::resizeEvent(QResizeEvent* event) {
  PushControl::resizeEvent(event);
  const double midY = height() / 2.0;
  const int checkSide = check_->sizeHint().isValid() ? check_->sizeHint().width() : static_cast<int>(kCheckSize);
  const int iconSide = icon_->sizeHint().isValid() ? icon_->sizeHint().width() : static_cast<int>(std::ceil(kIconSize));
  check_->setGeometry(static_cast<int>(kInsetX), static_cast<int>(std::round(midY - checkSide / 2.0)), checkSide, checkSide);
  icon_->setGeometry(static_cast<int>(width() - kInsetX - iconSide), static_cast<int>(std::round(midY - iconSide / 2.0)),
                     iconSide, iconSide);
  const int textLeft = static_cast<int>(kInsetX + kCheckSize + kSpacing);
  // The lower bound of 1 keeps the label's width positive when the card is made very narrow.
  const int textWidth = std::max(static_cast<int>(width() - kInsetX - iconSide - kSpacing) - textLeft, 1);
  const int titleHeight = title_->sizeHint().height();
  const int detailHeight = detail_->sizeHint().height();
  // Title, gap and detail are centred as one block, so the gap between them stays the same
  // whatever the card's height.
  const int top = static_cast<int>(std::round(midY - (titleHeight + kTextGap + detailHeight) / 2.0));
  title_->setGeometry(textLeft, top, textWidth, titleHeight);
  detail_->setGeometry(textLeft, top + titleHeight + static_cast<int>(kTextGap), textWidth, detailHeight);
}

void AnswerCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  const ui::Shape shape = ui::Shape::roundedRect(kRadius);
  // The fill is taken once and reused for the border's blend, so both belong to the same moment of
  // the fade.
  const QColor fill = fillColor();
  ui::fillShape(painter, shape, box, fill);
  ui::strokeInside(painter, shape, box, borderWidth(), ui::composite(borderColor(), fill));
  // The focus ring comes last so that the fill and border cannot cover it.
  if (showsFocusRing()) paintFocusRing(painter, shape, box, ui::Site::fg, ui::Site::canvas);
}

// --- PrivacyCard ---------------------------------------------------------------------------

PrivacyCard::PrivacyCard(QWidget* parent)
    : QWidget(parent),
      lock_(new ui::TovikIcon(ui::TovikIconName::lock, kLock, std::nullopt, this)),
      text_(new ui::TextLabel(qt(app::tr("Ваш голос и текст никогда не покидают компьютер — ни в каком виде, даже "
                                         "зашифрованными. Статистика — только счётчики.")),
                              kPrivacyFont, ui::Site::fg, this)) {
  lock_->setColor(ui::Color::tovikSuccess);
  // The line spacing affects the wrapped height, so it has to be set before sizeHint measures the
  // text.
  text_->setLineSpacing(kPrivacyLineSpacing);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// What remains beside the tile is 484 − 28 − 36 − 12 = 408. sizeHint and resizeEvent both wrap the
// text at this width; if they differed, the reserved height would not match the text.
double PrivacyCard::textWidth() const { return kWidth - 2 * kInsetX - kTile - kSpacing; }

QSize PrivacyCard::sizeHint() const {
  const double text = text_->heightForWidth(static_cast<int>(std::floor(textWidth())));
  // The tile's height is the minimum, so a one-line text still gives a card at least 36 + 22 = 58
  // high.
  return {static_cast<int>(kWidth), static_cast<int>(std::ceil(std::max(text, kTile) + 2 * kInsetY))};
}

void PrivacyCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const double midY = height() / 2.0;
  const QSize lock = lock_->sizeHint().isValid() ? lock_->sizeHint() : QSize(static_cast<int>(kLock), static_cast<int>(kLock));
  // The lock is centred in the tile that paintEvent draws: a 20-wide lock starts at 14 + 8 = 22.
  // As a child widget it is painted above the tile.
  lock_->setGeometry(static_cast<int>(std::round(kInsetX + (kTile - lock.width()) / 2)),
                     static_cast<int>(std::round(midY - lock.height() / 2.0)), lock.width(), lock.height());
  const int w = static_cast<int>(std::floor(textWidth()));
  const int h = text_->heightForWidth(w);
  text_->setGeometry(static_cast<int>(kInsetX + kTile + kSpacing), static_cast<int>(std::round(midY - h / 2.0)), w, h);
}

void PrivacyCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  const ui::Shape shape = ui::Shape::roundedRect(kRadius);
  ui::fillShape(painter, shape, box, ui::Site::surface);
  // This colour is resolved for the widget on each paint rather than kept, and both the border and
  // the tile are tinted from it.
  const QColor success = ui::Color::tovikSuccess.resolve(this);
  ui::strokeInside(painter, shape, box, 1, ui::composite(withAlpha(success, 0.45), ui::Site::surface));
  const QRectF tile(kInsetX, height() / 2.0 - kTile / 2, kTile, kTile);
  ui::fillShape(painter, ui::Shape::roundedRect(kTileRadius), tile, withAlpha(success, 0.14));
}

// --- ImproveStep ---------------------------------------------------------------------------

const std::vector<double> ImproveStep::kBarHeights = {0.45, 0.7, 0.55, 0.9, 0.6, 0.35, 0.75};

bool ImproveStep::choiceMade(const Defaults& defaults) {
  const std::optional<Defaults::Json> value = defaults.value(app::AppViewModel::usageStatisticsChoiceKey);
  // The type is tested before the value is read, so a stored text or number never reaches
  // get<bool>. A stored false counts as unanswered, just like a missing value.
  return value && value->is_boolean() && value->get<bool>();
}

bool ImproveStep::initialChoice(bool answered, const app::AppSettings& settings) {
  // While unanswered, the sharing setting is ignored, even if it is off; it counts only once the
  // flag is set.
  return answered ? settings.shareUsageStatistics : true;
}

QString ImproveStep::title() { return qt(app::tr("Помогать улучшать Tovik?")); }

ImproveStep::ImproveStep(app::ViewModelBridge& bridge, Defaults& defaults, QWidget* parent)
    : QWidget(parent),
      bridge_(bridge),
      defaults_(defaults),
      choice_(initialChoice(choiceMade(defaults), bridge.viewModel().settings.get())) {
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(static_cast<int>(kSpacing));
  privacy_ = new PrivacyCard;
  column->addWidget(privacy_, 0, Qt::AlignHCenter);
  auto* answers = new QHBoxLayout;
  answers->setContentsMargins(0, 0, 0, 0);
  answers->setSpacing(static_cast<int>(kCardSpacing));
  yes_ = new AnswerCard(ui::TovikIconName::chart, qt(app::tr("Да, помогать")), qt(app::tr("Только счётчики")));
  no_ = new AnswerCard(ui::TovikIconName::eyeOff, qt(app::tr("Нет, спасибо")), qt(app::tr("Ничего не отправлять")));
  answers->addWidget(yes_);
  answers->addWidget(no_);
  column->addLayout(answers);
  // Qt can align a nested layout only after it has been added, so this must follow addLayout.
  column->setAlignment(answers, Qt::AlignHCenter);
  // `clicked` is used rather than `toggled` because showChoice also changes the checked state.
  // Setting the cards from code therefore stores nothing and cannot loop back into choose.
  connect(yes_, &QAbstractButton::clicked, this, [this] { choose(true); });
  connect(no_, &QAbstractButton::clicked, this, [this] { choose(false); });

  art_ = new ImproveArt(choice_, kBarHeights);
  layout_ = new StepLayout(title(),
                           qt(app::tr("Обезличенные счётчики: сколько было диктовок и ошибок, как быстро работает "
                                      "распознавание. И отчёты о сбоях.")),
                           kArtHeight, art_, content, this);
  title_ = new MarkedTitle(title());
  layout_->setTitleView(title_);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(layout_);
  // This needs both cards and the illustration, so it comes after all of them are made. The page
  // is not visible yet, so the chosen card appears without a fade.
  showChoice();
}

void ImproveStep::showChoice() {
  yes_->setChosen(choice_);
  no_->setChosen(!choice_);
  art_->setChoice(choice_);
}

// The page takes on the new answer before the view model is told, so whatever that call sets off
// finds choice() and the cards up to date. Pressing the chosen card again stores the same answer
// again.
void ImproveStep::choose(bool share) {
  choice_ = share;
  showChoice();
  bridge_.viewModel().chooseUsageStatistics(share);
}

void ImproveStep::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous show events come from the window system, for instance when a minimised window is
  // restored, and are not a new showing of the page. A snapshot must leave the settings untouched.
  if (event->spontaneous() || ui::snapshotMode(this)) return;
  // The flag is read again on each showing instead of being remembered from construction, so an
  // answer stored in between, a no included, is not replaced by yes.
  if (!choiceMade(defaults_)) bridge_.viewModel().chooseUsageStatistics(true);
}

}  // namespace tovik::onboarding
