/*
 * Turns the model rows and the speech readiness into the models page and carries its buttons'
 * actions to the backend. The constructor builds the layout from a first derived state, then
 * `refresh` runs once directly and again on each models or readiness signal. `refresh` derives
 * `state_` anew, updates title, subtitle and art in place, and has `makeContent` build a new block
 * only when `shown_` differs from what is now due. `shown_` must be set before `makeContent` is
 * called, because the builders read their kind and text from it.
 */
#include "app/onboarding/ModelsStep.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "app/model/Localization.h"
#include "app/model/UserFacingText.h"
#include "app/onboarding/StepLayout.h"
#include "app/onboarding/StepNote.h"
#include "app/ui/CrossFadeSlot.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/SnapshotMode.h"
#include "app/ui/TextLabel.h"
#include "app/ui/Transitions.h"
#include "app/viewbase/ConfirmationDialog.h"
#include "app/viewbase/ModelDeletion.h"
#include "app/viewbase/ProblemActions.h"
#include "app/viewbase/ViewModelBridge.h"

namespace tovik::onboarding {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

constexpr ui::Font kLaterNote{12, ui::FontWeight::regular};

// A centred column of blocks, `spacing` apart, each at its own width.
QWidget* column(std::initializer_list<QWidget*> blocks, double spacing) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(static_cast<int>(spacing));
  for (QWidget* block : blocks) layout->addWidget(block, 0, Qt::AlignHCenter);
  return box;
}

}  // namespace

ModelsStep::ModelsStep(app::ViewModelBridge& bridge, std::string modelHub, QWidget* parent)
    : QWidget(parent), bridge_(bridge), modelHub_(std::move(modelHub)) {
  const app::AppViewModel& model = bridge_.viewModel();
  // Derived before the art and the layout are made, since both take their first phase and texts
  // from it.
  state_ = ModelsStepState::derive(model.models.get());
  art_ = new ModelsArt(state_.phase(model.asrReadiness.get()), kArtSize);
  slot_ = new ui::CrossFadeSlot(Qt::AlignHCenter | Qt::AlignTop, false);
  layout_ = new StepLayout(qt(state_.title(model.asrReadiness.get())), qt(state_.subtitle()), kArtHeight, art_, slot_,
                           this);
  titleFade_ = std::make_unique<ui::Fade>(layout_->titleLabel(), 1);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->addWidget(layout_);
  connect(&bridge_, &app::ViewModelBridge::modelsChanged, this, &ModelsStep::refresh);
  connect(&bridge_, &app::ViewModelBridge::asrReadinessChanged, this, &ModelsStep::refresh);
  // Fills the slot for the first time. `shown_` is still empty here, so nothing is animated.
  refresh();
}

ModelsStep::~ModelsStep() = default;

QWidget* ModelsStep::content() const { return slot_->widget(); }

// Runs for every change of the rows, including steps of download progress. Such a step moves the
// ring through `setPhase`, but `Shown` carries no progress and stays equal, so the note below is
// neither rebuilt nor faded again.
void ModelsStep::refresh() {
  const app::AppViewModel& model = bridge_.viewModel();
  state_ = ModelsStepState::derive(model.models.get());
  const app::ASRReadiness& readiness = model.asrReadiness.get();
  const std::optional<ui::Animation> animation =
      shown_ ? ui::animationFor(this, ui::Animation::easeInOut(kChange)) : std::nullopt;
  ui::TextLabel* title = layout_->titleLabel();
  const QString titleText = qt(state_.title(readiness));
  // Setting an unchanged title would restart its fade on every signal, so only a different text
  // gets through.
  if (title->text() != titleText) {
    // The old title's picture fades out under the new one fading in.
    if (animation) {
      // The picture has to be taken while the label still holds the old text. The label then drops
      // to 0 at once, takes the new text unseen and fades up to 1; without an animation it is
      // simply set to 1.
      ui::fadeOutPicture(title, *animation);
      titleFade_->fadeTo(0, std::nullopt);
    }
    title->setText(titleText);
    titleFade_->fadeTo(1, animation);
  }
  layout_->subtitleLabel()->setText(qt(state_.subtitle()));
  art_->setPhase(state_.phase(readiness));

  // Only the field that belongs to the current content is filled, so a change that this content
  // does not show leaves `now` equal to `shown_`.
  Shown now{state_.content(), {}, {}};
  if (now.content == ModelsStepState::Content::readiness) now.note = ReadinessNote::of(readiness);
  if (now.content == ModelsStepState::Content::downloadFailed) {
    // `failure` is set here: `content` answers `downloadFailed` only when there is one.
    now.failure = app::UserFacingText::message(*state_.failure, modelHub_);
  }
  if (shown_ != now) {
    // The first content is drawn at once; later ones cross-fade.
    shown_ = now;
    slot_->setWidget(makeContent(), animation);
  }
  layout_->relayout();
}

QWidget* ModelsStep::makeContent() {
  // Reads `shown_` without a check, so it may be called only after `refresh` has filled it.
  switch (shown_->content) {
    case ModelsStepState::Content::readiness: return makeReadinessContent();
    case ModelsStepState::Content::downloadFailed:
      return makeFailureBlock(qt(shown_->failure), qt(app::tr("Повторить")),
                              [this] { startRecommendedDownloads(); },
                              ProblemReportOrigin::downloadError);
    case ModelsStepState::Content::downloading: {
      auto* note = new ui::TextLabel(qt(app::tr("Можно не ждать — загрузка продолжится в фоне.")), kLaterNote,
                                     ui::Site::subtle);
      note->setAlignment(Qt::AlignHCenter);
      return note;
    }
    case ModelsStepState::Content::waiting: {
      auto* button = new ui::SiteButton(qt(app::tr("Скачать модель")), ui::SiteButtonStyle::primary);
      connect(button, &QAbstractButton::clicked, this,
              [this] { startRecommendedDownloads(); });
      return button;
    }
  }
  return nullptr;
}

QWidget* ModelsStep::makeReadinessContent() {
  const ReadinessNote& note = shown_->note;
  switch (note.kind) {
    // The slot is given no widget, leaving the space below the ring empty.
    case ReadinessNote::Kind::none: return nullptr;
    case ReadinessNote::Kind::thinking:
      return new StepNote(StepNote::Thinking{ui::Site::busy}, qt(note.text), false);
    case ReadinessNote::Kind::ready:
      return new StepNote(StepNote::Icon{ui::TovikIconName::checkCircle, ui::Site::fg}, qt(note.text), true);
    case ReadinessNote::Kind::failed: {
      QWidget* failure = makeFailureBlock(qt(note.text), qt(app::tr("Попробовать снова")),
                                          [this] { retryPreparation(); }, ProblemReportOrigin::modelError);
      // What the damaged-model sentence asks for, as the settings row offers it: the deletion,
      // after which the page offers the download.
      deleteButton_ = new ui::SiteButton(qt(app::tr("Удалить модель…")), ui::SiteButtonStyle::secondary);
      connect(deleteButton_, &QAbstractButton::clicked, this, [this] { askDelete(); });
      return column({failure, deleteButton_}, kBlockSpacing);
    }
  }
  return nullptr;
}

QWidget* ModelsStep::makeFailureBlock(const QString& text, const QString& retryTitle, std::function<void()> retry,
                                      ProblemReportOrigin origin) {
  auto* note = new StepNote(StepNote::Icon{ui::TovikIconName::alertCircle, ui::Site::danger}, text, false);
  // Both callbacks use the page, which therefore has to live as long as the block. `origin` tells
  // a failed download from a failed load in the report.
  auto* actions = new settings::ProblemActions(retryTitle, std::move(retry), [this, origin] { report(origin); }, false, false);
  return column({note, actions}, kBlockSpacing);
}

void ModelsStep::startRecommendedDownloads() {
  app::TovikBackend* backend = bridge_.viewModel().backend();
  if (!backend) return;
  // Derives from the rows as they are now rather than from `state_`. The ids are a list of their
  // own, so a change of the rows during `downloadModel` does not disturb the loop.
  for (const std::string& id : ModelsStepState::derive(bridge_.viewModel().models.get()).downloadsToStart()) {
    backend->downloadModel(id);
  }
}

void ModelsStep::retryPreparation() const {
  if (app::TovikBackend* backend = bridge_.viewModel().backend()) backend->retryModelPreparation();
}

void ModelsStep::askDelete() {
  // One question at a time: the pointer is set while a dialog exists and cleared when that dialog
  // is destroyed.
  if (deleteDialog_) return;
  const std::vector<app::ModelRow>& rows = state_.recommended;
  const auto installed = std::find_if(rows.begin(), rows.end(), [](const app::ModelRow& row) {
    return row.status.kind == app::ModelStatus::Kind::installed;
  });
  // The model may have gone since the button was built, and then there is nothing to ask about.
  if (installed == rows.end()) return;
  deleteDialog_ = settings::askToDeleteModel(bridge_.viewModel(), *installed, this);
  connect(deleteDialog_, &QObject::destroyed, this, [this] { deleteDialog_ = nullptr; });
}

void ModelsStep::report(ProblemReportOrigin origin) {
  if (bridge_.viewModel().openProblemReport) bridge_.viewModel().openProblemReport(origin);
}

void ModelsStep::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only when the page comes on screen, not when its window comes back from being minimised.
  if (event->spontaneous() || ui::snapshotMode(this)) return;
  // A row already downloading, an installed set or an earlier failure stops the automatic start.
  // Coming back to the page during a download therefore asks for nothing again.
  if (ModelsStepState::derive(bridge_.viewModel().models.get()).startsByItself()) startRecommendedDownloads();
}

}  // namespace tovik::onboarding
