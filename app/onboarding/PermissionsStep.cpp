/*
 * Turns the view model's permission, guided-flow, hotkey and restart values into one of four
 * contents and shows it under the title. Bridge signals end in rebuild(), which computes the
 * wanted content and replaces the widget only when it differs from shown_. follow() and
 * followRestart() also compare the new state with wasReady_ and neededRestart_, so that leaving
 * the page or relaunching happens on a change to true and not on a repeated signal. Showing the
 * page resets both memories.
 */
#include "app/onboarding/PermissionsStep.h"

#include <QVBoxLayout>

#include "app/model/Localization.h"
#include "app/onboarding/OnboardingFlow.h"
#include "app/onboarding/PermissionsArt.h"
#include "app/onboarding/StepLayout.h"
#include "app/onboarding/StepNote.h"
#include "app/ui/CrossFadeSlot.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Transitions.h"
#include "app/viewbase/ViewModelBridge.h"
#include "core/async/Sleep.h"

namespace tovik::onboarding {
namespace {

constexpr ui::Font kDetailFont{12, ui::FontWeight::regular};

QString text(const std::string& value) { return QString::fromStdString(value); }

// What to fix on this desktop when the request could not grant the kind itself.
std::string instructions(app::PermissionKind kind) {
  // Kinds other than the microphone get the accessibility text without a further test.
  if (kind == app::PermissionKind::microphone) {
    return app::tr("Звуковой сервер не отвечает. Проверьте звук в настройках системы — дальше я сам.");
  }
  return app::tr("Включите «Специальные возможности» в настройках системы — дальше я сам.");
}

}  // namespace

// Works from its arguments alone, first match wins. A missing permission is looked at before the
// hotkey flags, so those matter only once all is granted. With all granted, hotkeyActive true and
// hotkeyNeedsRestart true, the result is restarting, because one bad flag is enough to rule out
// ready.
PermissionsStep::Content PermissionsStep::content(const app::PermissionsState& permissions, bool guidedFlow,
                                                  bool hotkeyActive, bool hotkeyNeedsRestart) {
  const std::optional<app::PermissionKind> current = OnboardingFlow::currentPermission(permissions);
  if (!current) {
    if (hotkeyNeedsRestart || !hotkeyActive) {
      return {Content::Kind::restarting, current, app::tr("Перезапускаю Tovik, чтобы система применила разрешения…")};
    }
    return {Content::Kind::ready, current, app::tr("Всё готово")};
  }
  // No desktop question is ever on screen here: a request either grants at once or cannot.
  if (guidedFlow) return {Content::Kind::instructions, current, instructions(*current)};
  // The detail may be empty; rebuild() then adds the button alone.
  return {Content::Kind::allow, current, app::detail(*current)};
}

PermissionsStep::PermissionsStep(const PageContext& context, QWidget* parent)
    : QWidget(parent),
      bridge_(context.bridge),
      environment_(context.environment),
      onDone_(context.onDone),
      art_(new PermissionsArt),
      action_(new ui::CrossFadeSlot(Qt::AlignHCenter | Qt::AlignTop, false)),
      layout_(new StepLayout(text(app::tr("Два разрешения")), text(app::tr("Нажмите «Разрешить» — Tovik включит всё, что нужно.")),
                             kArtHeight, art_, action_)),
      scope_(context.environment.executor) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(layout_);
  rebuild();
  // ready() joins the permissions and the hotkey, so both signals use follow(): whichever value
  // arrives last completes the change.
  connect(&bridge_, &app::ViewModelBridge::permissionsChanged, this, &PermissionsStep::follow);
  connect(&bridge_, &app::ViewModelBridge::hotkeyActiveChanged, this, &PermissionsStep::follow);
  connect(&bridge_, &app::ViewModelBridge::guidedPermissionFlowChanged, this, &PermissionsStep::rebuild);
  connect(&bridge_, &app::ViewModelBridge::hotkeyNeedsRestartChanged, this, &PermissionsStep::followRestart);
  const app::AppViewModel& model = bridge_.viewModel();
  // Seeded after the first rebuild(), so a signal that comes before the first show is compared
  // with the state found here.
  wasReady_ = ready();
  neededRestart_ = model.hotkeyNeedsRestart.get();
}

// scope_ is declared last and so destroyed first, while onDone_ and environment_, which its task
// reads, still exist.
PermissionsStep::~PermissionsStep() = default;

// Looks the button up by its object name, which rebuild() sets only for the allow content; with
// another content, or an empty slot, the result is null.
QWidget* PermissionsStep::allowButton() const {
  QWidget* content = action_->widget();
  return content ? content->findChild<QWidget*>(kReturnButtonName, Qt::FindDirectChildrenOnly) : nullptr;
}

bool PermissionsStep::ready() const {
  const app::AppViewModel& model = bridge_.viewModel();
  return model.permissions.get().allGranted() && model.hotkeyActive.get();
}

void PermissionsStep::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A shot keeps the permissions it was given: no refresh is requested.
  if (ui::snapshotMode(this)) return;
  app::AppViewModel& model = bridge_.viewModel();
  if (app::TovikBackend* backend = model.backend()) backend->refreshPermissions();
  // What the page finds when it shows is no change: only later turns count.
  wasReady_ = ready();
  neededRestart_ = model.hotkeyNeedsRestart.get();
}

void PermissionsStep::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (ui::snapshotMode(this)) return;
  // With the flag cleared, a page shown again with a permission still missing starts from the
  // button, not from the instructions.
  bridge_.viewModel().guidedPermissionFlow.set(false);
}

void PermissionsStep::follow() {
  rebuild();
  const bool now = ready();
  // Suppose the permissions are granted first and the hotkey turns active after: the first signal
  // gives false, the second true, and one task starts. A third signal with both still true starts
  // none.
  if (now && !wasReady_) scope_.spawn(advanceAfterPause(this));
  wasReady_ = now;
}

void PermissionsStep::followRestart() {
  rebuild();
  app::AppViewModel& model = bridge_.viewModel();
  const bool now = model.hotkeyNeedsRestart.get();
  const bool rising = now && !neededRestart_;
  // Stored before relaunch() is called, so another signal with the flag still true does not count
  // as a rise.
  neededRestart_ = now;
  if (rising && model.permissions.get().allGranted() && !ui::snapshotMode(this)) {
    model.relaunch(rawValue(OnboardingStep::fnKey));
  }
}

Task<void> PermissionsStep::advanceAfterPause(PermissionsStep* page) {
  co_await sleep(page->environment_.clock, kAdvanceDelay);
  // A permission or the hotkey may have gone off during the pause, hence the second look. onDone_
  // is tested because calling an empty std::function throws.
  if (page->ready() && page->onDone_) page->onDone_();
}

void PermissionsStep::rebuild() {
  const app::AppViewModel& model = bridge_.viewModel();
  const app::PermissionsState permissions = model.permissions.get();
  const Content next =
      content(permissions, model.guidedPermissionFlow.get(), model.hotkeyActive.get(), model.hotkeyNeedsRestart.get());
  // The scene is updated before the early return below: a permission can change while the kind,
  // current permission and text all stay equal.
  art_->setPermissions(permissions);
  art_->setCurrent(OnboardingFlow::currentPermission(permissions));
  // Without this, each signal would replace the widget and start a new fade, even with nothing
  // different to show.
  if (built_ && next == shown_) return;
  // The first content is drawn at once; later ones cross-fade.
  const std::optional<ui::Animation> animation =
      built_ ? ui::animationFor(this, ui::Animation::easeInOut(kChange)) : std::nullopt;
  // Must follow the line that picks the animation; set earlier, the first content would ask for a
  // cross-fade too.
  built_ = true;
  shown_ = next;

  auto* content = new QWidget;
  auto* stack = new QVBoxLayout(content);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(static_cast<int>(kAllowSpacing));
  stack->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  switch (next.kind) {
    case Content::Kind::restarting:
    case Content::Kind::instructions:
      stack->addWidget(new StepNote(StepNote::Thinking{ui::Site::accent}, text(next.text), false), 0, Qt::AlignHCenter);
      break;
    case Content::Kind::ready:
      stack->addWidget(new StepNote(StepNote::Icon{ui::TovikIconName::checkCircle, ui::Site::fg}, text(next.text), true), 0,
                       Qt::AlignHCenter);
      break;
    case Content::Kind::allow: {
      auto* button = new ui::SiteButton(text(app::tr("Разрешить")), ui::SiteButtonStyle::primary);
      // allowButton() searches for this name, and the next rebuild() takes it away.
      button->setObjectName(kReturnButtonName);
      connect(button, &QAbstractButton::clicked, this, &PermissionsStep::allow);
      stack->addWidget(button, 0, Qt::AlignHCenter);
      if (!next.text.empty()) {
        auto* detail = new ui::TextLabel(text(next.text), kDetailFont, ui::Site::subtle);
        detail->setAlignment(Qt::AlignHCenter);
        stack->addWidget(detail, 0, Qt::AlignHCenter);
      }
      break;
    }
  }
  // Activating the layout makes it take in the widgets just added, so the size fixed next is that
  // of the finished content.
  stack->activate();
  content->setFixedSize(stack->sizeHint());
  // The content before may be the one whose button runs this: it goes later, unnamed.
  if (QWidget* before = action_->widget()) {
    // Old and new content can exist together during the fade; clearing the name leaves a single
    // button to be found by it.
    if (QWidget* button = before->findChild<QWidget*>(kReturnButtonName)) button->setObjectName(QString());
  }
  action_->setWidget(content, animation);
  layout_->relayout();
}

void PermissionsStep::allow() {
  app::AppViewModel& model = bridge_.viewModel();
  // The flag goes up before the request, so if the permission is still missing afterwards the page
  // already shows what to fix.
  if (!model.guidedPermissionFlow.get()) model.guidedPermissionFlow.set(true);
  model.askForNextPermission();
}

}  // namespace tovik::onboarding
