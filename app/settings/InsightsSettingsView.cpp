/*
 * Keeps the statistics page in step with its service by throwing the body away and building it
 * again from a freshly derived summary. The constructor puts up the header, a body that can fade
 * and a lasting footer, then calls refresh(), which picks showEmpty() or showSummary() and sets
 * the reset button to match. Later refreshes come from the service's revision, or from a settings
 * change while the summary is empty. A confirmed reset takes the same path: it empties the
 * service, and animateNextRefresh_ tells the refresh that follows to fade.
 */
#include "app/settings/InsightsSettingsView.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/model/AppViewModel.h"
#include "app/model/Localization.h"
#include "app/settings/ActivityCard.h"
#include "app/settings/BreakdownCard.h"
#include "app/settings/EmptyStateContent.h"
#include "app/settings/PageHeader.h"
#include "app/settings/PageUpdates.h"
#include "app/settings/SettingsText.h"
#include "app/settings/StatTiles.h"
#include "app/ui/Button.h"
#include "app/ui/Card.h"
#include "app/ui/Motion.h"
#include "app/ui/MotionDriver.h"
#include "app/ui/SectionLabel.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Theme.h"
#include "app/ui/TovikIcon.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/insights/InsightsService.h"

namespace tovik::settings {
namespace {

// A page element that is not a card, inset to line up with the cards' edges.
QWidget* inset(QWidget* widget) {
  // The box has no parent yet; the layout it is added to takes it over, and with it the widget.
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(PageMetrics::sideBleed(), 0, ui::Card::shadowRoom().right(), 0);
  layout->addWidget(widget);
  return box;
}

// A section label (with an optional detail line) and 10 below it a card holding `content`.
QWidget* section(const QString& title, std::optional<QString> detail, QWidget* content) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(inset(new ui::SectionLabel(title, std::move(detail))));
  // The card's widget starts above its drawn edge by the top shadow room, so that room is taken
  // off the spacing. With a room of 4, a drawn gap of 10 needs only 6 here.
  layout->addSpacing(PageMetrics::kLabelToCard - ui::Card::shadowRoom().top());
  auto* card = new ui::Card(0);
  card->setContent(content);
  layout->addWidget(card);
  return box;
}

}  // namespace

InsightsSettingsView::InsightsSettingsView(app::ViewModelBridge& bridge, InsightsService& service,
                                           const SettingsEnvironment& environment, QWidget* parent)
    : SettingsPage(parent),
      bridge_(bridge),
      service_(service),
      environment_(environment),
      locale_(app::Localization::localeTag()),
      translate_(catalogueTranslate()) {
  setObjectName(QStringLiteral("insights"));
  addPart(new PageHeader(qtr("Статистика"),
                         qtr("Сколько вы надиктовали и как быстро говорите. Считается только на этом компьютере.")));
  // The callback dereferences body_ and its effect, so the value may change only once both exist.
  bodyOpacity_ = std::make_unique<ui::AnimatedValue>(ui::MotionDriver::current(), 1, [this] { applyBodyOpacity(); });
  body_ = new QWidget;
  // The widget owns the effect. applyBodyOpacity() casts it back without a check, so it has to
  // stay a QGraphicsOpacityEffect.
  body_->setGraphicsEffect(new QGraphicsOpacityEffect(body_));
  bodyLayout_ = new QVBoxLayout(body_);
  bodyLayout_->setContentsMargins(0, 0, 0, 0);
  bodyLayout_->setSpacing(0);
  // Both begin with a card (the tiles or the empty card; the footer): 28 apart as drawn.
  addCard(body_);
  // footer() creates reset_, which refresh() uses without a null check, so it has to run before
  // the first refresh.
  addCard(footer());
  refresh();
  revision_ = service_.observeRevision([this](const std::int64_t&) { refresh(); });
  // The empty state shows the dictation key's hint: it follows the settings while shown.
  connect(&bridge_, &app::ViewModelBridge::settingsChanged, this, [this] {
    if (summary_.isEmpty()) refresh();
  });
}

// Callbacks are cut off before what they touch goes away: first the revision, whose refresh() uses
// bodyOpacity_, then the animated value, which writes to body_. A dialog still open is
// disconnected because its finished handler writes to confirmation_.
InsightsSettingsView::~InsightsSettingsView() {
  revision_ = Subscription();
  bodyOpacity_.reset();
  if (confirmation_) confirmation_->disconnect(this);
}

// The language is read inside the lambda, so each lookup uses the language of that moment. Nothing
// is captured, so the function may outlive the page.
Translate InsightsSettingsView::catalogueTranslate() {
  return [](const TextKey& text) {
    return app::Localization::translate(text.key, app::Localization::language(), text.arguments);
  };
}

void InsightsSettingsView::refresh() {
  summary_ = service_.store().summary(environment_.clock.wallNow());
  ++derivations_;
  clearBody();
  if (summary_.isEmpty()) {
    showEmpty();
  } else {
    showSummary();
  }
  const bool enabled = !summary_.isEmpty();
  // The flag is cleared as it is read, so one request animates one refresh.
  if (std::exchange(animateNextRefresh_, false)) {
    reset_->setEnabledAnimated(enabled, ui::Theme::quickSpring);
    // Starting from 0 makes the new content fade in from nothing.
    bodyOpacity_->set(0);
    bodyOpacity_->animate(1, ui::Theme::quickSpring);
  } else {
    reset_->setEnabled(enabled);
    // The same value and effect serve every rebuild, so without a fade the body has to be put at
    // full strength explicitly.
    bodyOpacity_->set(1);
  }
  applyBodyOpacity();
  updateGeometry();
}

// A spring can run past its target, and opacity has to stay within 0 and 1: a value of 1.03 is
// applied as 1.
void InsightsSettingsView::applyBodyOpacity() {
  setFade(static_cast<QGraphicsOpacityEffect*>(body_->graphicsEffect()), std::clamp(bodyOpacity_->value(), 0.0, 1.0));
}

// takeAt() hands over the item but not its widget, so both are deleted; for a spacing item
// widget() is null and that delete does nothing. Deletion is immediate, so a refresh must not
// start from a handler of a widget inside the body. The activity and breakdown cards go with their
// section boxes, which is why their pointers are cleared too.
void InsightsSettingsView::clearBody() {
  while (QLayoutItem* item = bodyLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  tiles_ = nullptr;
  activity_ = nullptr;
  breakdown_ = nullptr;
  emptyCard_ = nullptr;
  hint_ = nullptr;
}

void InsightsSettingsView::showEmpty() {
  auto* card = new ui::Card(28);
  auto* content = new EmptyStateContent(ui::TovikIconName::chart, qtr("Пока нет статистики"), QString());
  // This has to be set before followSettings(), which returns early without a hint.
  hint_ = content->hint();
  card->setContent(content);
  emptyCard_ = card;
  bodyLayout_->addWidget(card);
  followSettings();
}

// Puts the current dictation key's hint into the empty card's sentence. A settings change gets
// here through refresh() and showEmpty(), with a new label each time.
void InsightsSettingsView::followSettings() {
  if (!hint_) return;
  hint_->setText(qtr("%@ — здесь появятся скорость речи, слова и дни подряд.",
                     bridge_.viewModel().settings.get().hotkeyHint()));
  updateGeometry();
}

void InsightsSettingsView::showSummary() {
  tiles_ = new StatTiles(summary_, locale_, translate_);
  bodyLayout_->addWidget(tiles_);
  activity_ = new ActivityCard(summary_, service_.store().calendar(), locale_, translate_);
  // The tiles' bottom shadow room already fills part of the gap. The section opens with a label,
  // which has no such room, so nothing is taken off for its top.
  bodyLayout_->addSpacing(PageMetrics::kSectionSpacing - ui::Card::shadowRoom().bottom());
  bodyLayout_->addWidget(section(qtr("Активность"),
                                 qtr("Последние %lld недель, по словам в день", InsightsSummary::heatmapWeeks),
                                 activity_));
  breakdown_ = new BreakdownCard(summary_, locale_, translate_);
  bodyLayout_->addSpacing(PageMetrics::kSectionSpacing - ui::Card::shadowRoom().bottom());
  bodyLayout_->addWidget(section(qtr("Как вы диктуете"), std::nullopt, breakdown_));
}

QWidget* InsightsSettingsView::footer() {
  auto* card = new ui::Card(0);
  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(16, 16, 16, 16);
  row->setSpacing(12);
  auto* lock = new ui::TovikIcon(ui::TovikIconName::lock, 16);
  lock->setColor(ui::Color::tovikTextSecondary);
  auto* lockBox = new QVBoxLayout;
  lockBox->setContentsMargins(0, 1, 0, 0);
  lockBox->addWidget(lock);
  // Keeps the icon beside the first line when the texts wrap and the row grows taller.
  lockBox->addStretch(1);
  row->addLayout(lockBox);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(new ui::TextLabel(qtr("Только на этом компьютере"), ui::Font::tovikBodyMedium, ui::Color::tovikText));
  texts->addWidget(new ui::TextLabel(qtr("Tovik хранит по дням только числа: слова, секунды, количество диктовок. "
                                         "Без текста и названий приложений. Эти цифры никуда не отправляются."),
                                     ui::Font::tovikCaption, ui::Color::tovikTextSecondary));
  texts->addStretch(1);
  // The texts take all the spare width, so the button stays at its own size.
  row->addLayout(texts, 1);
  row->addSpacing(12);  // the room the text leaves the button, besides the spacing
  reset_ = new ui::Button(qtr("Сбросить статистику…"), ui::ButtonStyle::soft(ui::Color::tovikDanger, true));
  connect(reset_, &ui::Button::clicked, this, &InsightsSettingsView::askReset);
  row->addWidget(reset_, 0, Qt::AlignTop);
  card->setContent(content);
  return card;
}

// Asks at most once at a time, and not when there is nothing to reset. The guarded pointer lets
// the confirm callback do nothing if the page is gone by then.
void InsightsSettingsView::askReset() {
  if (summary_.isEmpty() || confirmation_) return;
  QPointer<InsightsSettingsView> self(this);
  confirmation_ = ConfirmationDialog::ask(
      qtr("Сбросить статистику?"),
      qtr("Счётчики слов, времени и дней начнутся с нуля. История и словарь не изменятся."), qtr("Сбросить"),
      [self] {
        if (!self) return;
        // The page's own service: a page shown over another store must never empty the user's.
        self->animateNextRefresh_ = true;
        // The flag has to be up before this call, because the revision observer's refresh()
        // consumes it. Lowering it afterwards limits the fade to a refresh that runs inside
        // reset().
        self->service_.reset();
        self->animateNextRefresh_ = false;  // in case the revision did not change
      },
      this);
  // The guarded pointer would clear itself only when the dialog is deleted; clearing it on finish
  // lets askReset() open a new one at once.
  connect(confirmation_, &QDialog::finished, this, [this] { confirmation_ = nullptr; });
}

}  // namespace tovik::settings
