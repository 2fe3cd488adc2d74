/*
 * Builds one row per user-facing permission and keeps the rows in step with the view model. A
 * change reaches follow() through the bridge's signal; it hands every row the status of its kind,
 * the row stores it, and a click later picks between open() and allow() by that stored value. Both
 * go to the backend and do nothing while there is none. Showing the section asks the backend for a
 * refresh.
 */
#include "app/settings/PermissionsSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/model/AppViewModel.h"
#include "app/settings/SettingsSection.h"
#include "app/settings/SettingsText.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Badge.h"
#include "app/ui/Button.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/TextLabel.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::settings {

using app::PermissionKind;
using app::PermissionStatus;

namespace {

// Any kind but the microphone gets the accessibility icon, so a further kind needs its own case
// here.
ui::TovikIconName iconOf(PermissionKind kind) {
  return kind == PermissionKind::microphone ? ui::TovikIconName::mic : ui::TovikIconName::accessibility;
}

}  // namespace

PermissionRow::PermissionRow(app::AppViewModel& model, PermissionKind kind, QWidget* parent)
    : QWidget(parent),
      model_(model),
      kind_(kind),
      badge_(new ui::Badge(QString(), ui::Color::tovikDanger)),
      button_(new ui::Button(QString(), ui::ButtonStyle::soft(ui::Color::tovikText, true))) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 11, 16, 11);
  layout->setSpacing(12);
  layout->addWidget(new ui::IconTile(ui::AppIcon::line(iconOf(kind)), ui::Color::tovikText,
                                     ui::Color::tovikSurfaceSecondary, 30),
                    0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(new ui::TextLabel(QString::fromStdString(app::title(kind)), ui::Font::tovikBody, ui::Color::tovikText));
  texts->addWidget(
      new ui::TextLabel(QString::fromStdString(app::detail(kind)), ui::Font::tovikCaption, ui::Color::tovikTextSecondary));
  layout->addLayout(texts, 1);
  layout->addWidget(badge_, 0, Qt::AlignVCenter);
  layout->addWidget(button_, 0, Qt::AlignVCenter);
  // Badge and button were made with empty texts; this fills them until follow() brings the model's
  // status.
  showStatus(PermissionStatus::unknown);
  // The status is read at the click, not captured, so one connection serves both actions.
  connect(button_, &QAbstractButton::clicked, this, [this] {
    if (status_ == PermissionStatus::granted) {
      PermissionsSection::open(model_, kind_);
    } else {
      PermissionsSection::allow(model_, kind_);
    }
  });
}

// Unknown and denied look alike: both get the danger badge and the button that asks.
void PermissionRow::showStatus(PermissionStatus status) {
  status_ = status;
  const bool granted = status == PermissionStatus::granted;
  badge_->setText(granted ? qtr("Разрешено") : qtr("Не выдано"));
  badge_->setTint(granted ? ui::Color::tovikSuccess : ui::Color::tovikDanger);
  button_->setText(granted ? qtr("Открыть") : qtr("Разрешить"));
  button_->setToolTip(granted ? qtr("Открыть этот раздел настроек системы") : QString());
  // The two titles differ in length, so the layout has to ask for the button's size again.
  button_->updateGeometry();
}

PermissionsSection::PermissionsSection(app::ViewModelBridge& bridge, QWidget* parent)
    : QWidget(parent), bridge_(bridge), section_(new SettingsSection(qtr("Разрешения"))) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(section_);
  std::size_t index = 0;
  for (PermissionKind kind : app::PermissionKinds::userFacing) {
    // rows_ has two slots and follow() dereferences both, so userFacing must list exactly two
    // kinds.
    rows_[index] = new PermissionRow(bridge.viewModel(), kind);
    section_->addRow(rows_[index]);
    ++index;
  }
  // The signal reports only later changes, so the current state is taken once by hand.
  follow();
  connect(&bridge_, &app::ViewModelBridge::permissionsChanged, this, &PermissionsSection::follow);
}

PermissionRow* PermissionsSection::row(PermissionKind kind) const {
  for (PermissionRow* row : rows_) {
    if (row->kind() == kind) return row;
  }
  return nullptr;
}

void PermissionsSection::follow() {
  const app::PermissionsState& state = bridge_.viewModel().permissions.get();
  for (PermissionRow* row : rows_) row->showStatus(state.status(row->kind()));
}

void PermissionsSection::allow(app::AppViewModel& model, PermissionKind kind) {
  app::TovikBackend* backend = model.backend();
  if (!backend) return;
  backend->requestPermission(kind);
  // The request refreshed the statuses before it returned: a microphone the user has not
  // answered yet stays unknown and gets only its prompt.
  if (kind != PermissionKind::microphone || model.permissions.get().microphone == PermissionStatus::denied) {
    // Accessibility gets here whatever the request gave; a microphone that is granted or still
    // unknown does not.
    backend->openPermissionSettings(kind);
  }
}

void PermissionsSection::open(app::AppViewModel& model, PermissionKind kind) {
  if (app::TovikBackend* backend = model.backend()) backend->openPermissionSettings(kind);
}

void PermissionsSection::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // In snapshot mode the section shows the state it has and requests no refresh.
  if (ui::snapshotMode(this)) return;
  if (app::TovikBackend* backend = bridge_.viewModel().backend()) backend->refreshPermissions();
}

}  // namespace tovik::settings
