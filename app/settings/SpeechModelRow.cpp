/*
 * Shows one speech model with its status and the control that fits it. Bridge signals lead to
 * refresh(), which derives a look from the models and the readiness, replaces only the slot
 * contents whose kind changed, and then feeds current data to whatever widgets are there. Presses
 * travel the other way, through callbacks built once in the constructor, to the backend, the
 * delete dialog or the problem report. look_, built_ and shownId_ carry the last refresh over to
 * the next one and to the callbacks.
 */
#include "app/settings/SpeechModelRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

#include "app/model/AppViewModel.h"
#include "app/model/Localization.h"
#include "app/viewbase/ConfirmationDialog.h"
#include "app/viewbase/ModelDeletion.h"
#include "app/settings/SettingsText.h"
#include "app/ui/AppIcon.h"
#include "app/ui/CrossFadeSlot.h"
#include "app/ui/FocusHandOver.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Transitions.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::settings {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

SpeechModelRow::SpeechModelRow(app::ViewModelBridge& bridge, std::string modelHub, QWidget* parent)
    : QWidget(parent),
      bridge_(bridge),
      model_(bridge.viewModel()),
      modelHub_(std::move(modelHub)),
      title_(new ui::TextLabel({}, ui::Font::tovikBodyMedium, ui::Color::tovikText)),
      status_(new ui::CrossFadeSlot(Qt::AlignLeft | Qt::AlignTop, true)),
      control_(new ui::CrossFadeSlot(Qt::AlignRight | Qt::AlignVCenter, false)) {
  const auto backend = [this] { return model_.backend(); };
  // The backend and shownId_ are looked up when the action runs, not when it is built, so these
  // callbacks keep following the model that refresh() showed last.
  actions_.download = [this, backend] {
    if (app::TovikBackend* b = backend()) b->downloadModel(shownId_);
  };
  actions_.cancelDownload = [this, backend] {
    if (app::TovikBackend* b = backend()) b->cancelDownload(shownId_);
  };
  actions_.askDelete = [this] { askDelete(); };
  actions_.retryPreparation = [backend] {
    if (app::TovikBackend* b = backend()) b->retryModelPreparation();
  };
  actions_.reportDownload = [this] { report(ProblemReportOrigin::downloadError); };
  actions_.reportPreparation = [this] { report(ProblemReportOrigin::modelError); };

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kPaddingX, kPaddingY, kPaddingX, kPaddingY);
  row->setSpacing(0);

  auto* left = new QWidget;
  auto* leftLayout = new QHBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(12);
  leftLayout->addWidget(new ui::IconTile(ui::AppIcon::line(ui::TovikIconName::waveform), ui::Color::tovikText,
                                         ui::Color::tovikSurfaceSecondary, kTileSize),
                        0, Qt::AlignTop);
  auto* texts = new QWidget;
  auto* column = new QVBoxLayout(texts);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(3);
  column->addWidget(title_);
  column->addWidget(status_);
  leftLayout->addWidget(texts, 1, Qt::AlignTop);

  row->addWidget(left, 1, Qt::AlignVCenter);
  // The control sits 14 + at least 12 + 14 from the texts.
  row->addSpacing(kSpacing + 12 + kSpacing);
  row->addWidget(control_, 0, Qt::AlignVCenter);
  // A control coming takes width from the status: what fades out keeps its own.
  status_->setPictureHost(this);
  control_->setPictureHost(this);

  connect(&bridge_, &app::ViewModelBridge::modelsChanged, this, &SpeechModelRow::refresh);
  connect(&bridge_, &app::ViewModelBridge::asrReadinessChanged, this, &SpeechModelRow::refresh);
  // Fills both slots, which are empty until now, without waiting for a first signal.
  refresh();
}

// Null when the slot is empty; refresh() relies on that to skip the update.
ModelStatusView* SpeechModelRow::statusArea() const { return qobject_cast<ModelStatusView*>(status_->widget()); }

ModelControlView* SpeechModelRow::control() const { return qobject_cast<ModelControlView*>(control_->widget()); }

void SpeechModelRow::refresh() {
  const std::optional<app::ModelRow> shown = ModelRowLook::shownModel(model_.models.get());
  const app::ASRReadiness& readiness = model_.asrReadiness.get();
  const ModelRowLook look = ModelRowLook::of(shown, readiness);
  // Empty when there is no model, so an id from an earlier refresh cannot linger in the actions.
  shownId_ = shown ? shown->id : std::string();
  title_->setText(shown ? qt(shown->title) : QStringLiteral("Whisper Turbo"));

  // The first look is drawn at once; a new kind cross-fades, the same kind changes in place.
  const std::optional<ui::Animation> animation =
      built_ ? ui::animationFor(this, ui::Theme::quickSpring) : std::optional<ui::Animation>();
  // built_ forces the first fill: a new look may equal the default look_, and comparing alone
  // would then leave the slot empty.
  const bool newStatus = !built_ || look.status != look_.status;
  const bool newControl = !built_ || look.control != look_.control;
  // A pressed control that goes (a download starts, ends or fails) hands the focus to the one
  // that took its place.
  ui::FocusHandOver focus(this, {newStatus ? status_->widget() : nullptr, newControl ? control_->widget() : nullptr});
  if (newStatus) {
    status_->setWidget(look.status == ModelRowLook::Status::none ? nullptr : new ModelStatusView(look.status, actions_),
                       animation);
  }
  if (newControl) {
    control_->setWidget(
        look.control == ModelRowLook::Control::none ? nullptr : new ModelControlView(look.control, *shown, actions_),
        animation);
  }
  // Runs once both slots hold their new widgets; the control is listed ahead of the status.
  focus.land({control_->widget(), status_->widget()});
  // Reaches new and kept widgets alike. A progress report that changes neither kind skips both
  // slots and is passed on only by these two updates.
  if (ModelStatusView* status = statusArea()) status->update(*shown, readiness, modelHub_, animation);
  if (ModelControlView* control = this->control()) control->update(*shown);
  // Stored last, since the comparisons above need the previous look.
  look_ = look;
  built_ = true;
  updateGeometry();
}

void SpeechModelRow::askDelete() {
  // One question at a time: a second press while the dialog exists does nothing. Its destruction
  // clears dialog_, which allows the next question.
  if (dialog_) return;
  // The model is read afresh from the state, so the question gets the current row and not a copy
  // kept since the last refresh.
  dialog_ = askToDeleteModel(model_, ModelRowLook::shownModel(model_.models.get()), this);
  connect(dialog_, &QObject::destroyed, this, [this] { dialog_ = nullptr; });
}

void SpeechModelRow::report(ProblemReportOrigin origin) const {
  if (model_.openProblemReport) model_.openProblemReport(origin);
}

}  // namespace tovik::settings
