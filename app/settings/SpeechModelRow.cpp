#include "app/settings/SpeechModelRow.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <utility>

#include "app/hud/ThinkingDots.h"
#include "app/model/AppViewModel.h"
#include "app/model/Localization.h"
#include "app/model/UserFacingText.h"
#include "app/settings/ConfirmationDialog.h"
#include "app/settings/ProblemActions.h"
#include "app/settings/SettingsText.h"
#include "app/shell/ViewModelBridge.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Button.h"
#include "app/ui/IconShape.h"
#include "app/ui/ProgressRing.h"
#include "app/ui/SymbolGlyphs.h"
#include "app/ui/TextLabel.h"

namespace tovik::settings {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

QWidget* column(std::initializer_list<QWidget*> widgets, int spacing, int topPadding = 0) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, topPadding, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* w : widgets) layout->addWidget(w);
  return box;
}

QWidget* line(std::initializer_list<QWidget*> widgets, int spacing, bool leading = true) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* w : widgets) layout->addWidget(w, 0, Qt::AlignVCenter);
  if (leading) layout->addStretch(1);
  return box;
}

ui::TextLabel* statusLine(const std::string& text, ui::Color color) {
  return new ui::TextLabel(qt(text), ui::Font::tovikCaption, color);
}

ui::IconPaint iconPaint(ui::TovikIconName name) {
  return [name](QPainter& painter, const QRectF& box, const QColor& color) { ui::paintIcon(painter, name, box, color); };
}

}  // namespace

SpeechModelRow::SpeechModelRow(app::ViewModelBridge& bridge, std::string modelHub, QWidget* parent)
    : QWidget(parent),
      bridge_(bridge),
      model_(bridge.viewModel()),
      modelHub_(std::move(modelHub)),
      title_(new ui::TextLabel({}, ui::Font::tovikBodyMedium, ui::Color::tovikText)) {
  row_ = new QHBoxLayout(this);
  row_->setContentsMargins(kPaddingX, kPaddingY, kPaddingX, kPaddingY);
  row_->setSpacing(0);

  auto* left = new QWidget;
  auto* leftLayout = new QHBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->setSpacing(12);
  leftLayout->addWidget(new ui::IconTile(ui::AppIcon::line(ui::TovikIconName::waveform), ui::Color::tovikText,
                                         ui::Color::tovikSurfaceSecondary, kTileSize),
                        0, Qt::AlignTop);
  auto* texts = new QWidget;
  column_ = new QVBoxLayout(texts);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(3);
  column_->addWidget(title_);
  leftLayout->addWidget(texts, 1, Qt::AlignTop);

  row_->addWidget(left, 1, Qt::AlignVCenter);
  // The control sits 14 + at least 12 + 14 from the texts.
  row_->addSpacing(kSpacing + 12 + kSpacing);

  connect(&bridge_, &app::ViewModelBridge::modelsChanged, this, &SpeechModelRow::rebuild);
  connect(&bridge_, &app::ViewModelBridge::asrReadinessChanged, this, &SpeechModelRow::rebuild);
  rebuild();
}

void SpeechModelRow::rebuild() {
  const std::optional<app::ModelRow> shown = ModelRowLook::shownModel(model_.models.get());
  look_ = ModelRowLook::of(shown, model_.asrReadiness.get());
  title_->setText(shown ? qt(shown->title) : QStringLiteral("Whisper Turbo"));

  delete status_;
  status_ = nullptr;
  delete control_;
  control_ = nullptr;
  if (shown) {
    status_ = makeStatus(*shown);
    control_ = makeControl(*shown);
  }
  if (status_) column_->addWidget(status_);
  if (control_) row_->addWidget(control_, 0, Qt::AlignVCenter);
  updateGeometry();
}

QWidget* SpeechModelRow::makeStatus(const app::ModelRow& row) {
  const std::string locale = app::Localization::localeTag();
  QWidget* content = nullptr;
  switch (look_.status) {
    case ModelRowLook::Status::none: return nullptr;
    case ModelRowLook::Status::downloading:
      content = statusLine(ModelRowLook::downloadText(row.status.progress, row.sizeBytes, locale),
                           ui::Color::tovikTextSecondary);
      break;
    case ModelRowLook::Status::notInstalled:
      content = statusLine(ModelRowLook::notInstalledText(row.sizeBytes, locale), ui::Color::tovikTextTertiary);
      break;
    case ModelRowLook::Status::downloadFailed: {
      const std::string id = row.id;
      auto* actions = new ProblemActions(
          qtr("Повторить"), [this, id] { downloadModel(id); },
          [this] { report(ProblemReportOrigin::downloadError); }, true, false);
      content = column({statusLine(ModelRowLook::notInstalledText(row.sizeBytes, locale), ui::Color::tovikTextTertiary),
                        new ErrorMessageLine(qt(app::UserFacingText::message(*row.downloadFailure, modelHub_))),
                        actions},
                       6);
      break;
    }
    case ModelRowLook::Status::ready:
    case ModelRowLook::Status::preparing:
    case ModelRowLook::Status::preparationFailed: content = makeInstalledStatus(row); break;
  }
  // 2 of room above the status, under the title's 3.
  return column({content}, 0, 2);
}

QWidget* SpeechModelRow::makeInstalledStatus(const app::ModelRow& row) {
  const app::ASRReadiness& readiness = model_.asrReadiness.get();
  switch (look_.status) {
    case ModelRowLook::Status::preparationFailed: {
      auto* actions = new ProblemActions(
          qtr("Попробовать снова"),
          [this] {
            if (app::TovikBackend* backend = model_.backend()) backend->retryModelPreparation();
          },
          [this] { report(ProblemReportOrigin::modelError); }, true, false);
      return column({new ErrorMessageLine(qt(readiness.message)), actions}, 6);
    }
    case ModelRowLook::Status::preparing: {
      auto* dots = new hud::ThinkingDots(ui::Color::tovikTextSecondary.resolve(this));
      auto* text = new ui::TextLabel(qt(ModelRowLook::preparingText(readiness.firstTime)),
                                     ui::Font(12, ui::FontWeight::medium), ui::Color::tovikTextSecondary);
      return line({dots, text}, 8);
    }
    default: {
      auto* check = new ui::SymbolGlyphView("checkmark.circle.fill", 11);
      check->setColor(ui::Color::tovikSuccess);
      return line({check, statusLine(ModelRowLook::readyText(row.sizeBytes, app::Localization::localeTag()),
                                     ui::Color::tovikTextSecondary)},
                  5);
    }
  }
}

QWidget* SpeechModelRow::makeControl(const app::ModelRow& row) {
  const std::string id = row.id;
  switch (look_.control) {
    case ModelRowLook::Control::none: return nullptr;
    case ModelRowLook::Control::progressAndCancel: {
      auto* ring = new ui::ProgressRing(ModelRowLook::clampedProgress(row.status.progress), 20, 2.5);
      auto* cancel = new ui::Button({}, ui::ButtonStyle::icon(ui::Color::tovikTextSecondary));
      cancel->setIcon(iconPaint(ui::TovikIconName::xmark), {14, 14});
      cancel->setToolTip(qtr("Отменить загрузку"));
      cancel->setAccessibleName(qtr("Отменить загрузку"));
      connect(cancel, &QAbstractButton::clicked, this, [this, id] {
        if (app::TovikBackend* backend = model_.backend()) backend->cancelDownload(id);
      });
      return line({ring, cancel}, 10, false);
    }
    case ModelRowLook::Control::deleteButton: {
      auto* button = new ui::Button(qtr("Удалить модель…"), ui::ButtonStyle::soft(ui::Color::tovikText, true));
      connect(button, &QAbstractButton::clicked, this, &SpeechModelRow::askDelete);
      return button;
    }
    case ModelRowLook::Control::downloadButton: {
      auto* button = new ui::Button(qtr("Скачать"), ui::ButtonStyle::accent(true));
      button->setIcon(iconPaint(ui::TovikIconName::download), {13, 13});
      connect(button, &QAbstractButton::clicked, this, [this, id] { downloadModel(id); });
      return button;
    }
  }
  return nullptr;
}

void SpeechModelRow::askDelete() {
  if (dialog_) return;
  const std::optional<app::ModelRow> shown = ModelRowLook::shownModel(model_.models.get());
  const std::string id = shown ? shown->id : std::string();
  // The model whose size the question names is the one deleted: still listed at the answer, or
  // nothing happens (the list may have changed while the question was open).
  dialog_ = ConfirmationDialog::ask(
      qtr("Удалить модель?"), qt(ModelRowLook::deleteMessage(shown, app::Localization::localeTag())), qtr("Удалить"),
      [model = model_.weak_from_this(), id] {
        const std::shared_ptr<app::AppViewModel> state = model.lock();
        if (!state) return;
        const std::vector<app::ModelRow>& models = state->models.get();
        const bool listed = std::any_of(models.begin(), models.end(), [&](const app::ModelRow& m) { return m.id == id; });
        if (!listed) return;
        if (app::TovikBackend* backend = state->backend()) backend->deleteModel(id);
      },
      this);
  connect(dialog_, &QObject::destroyed, this, [this] { dialog_ = nullptr; });
}

void SpeechModelRow::downloadModel(const std::string& id) const {
  if (app::TovikBackend* backend = model_.backend()) backend->downloadModel(id);
}

void SpeechModelRow::report(ProblemReportOrigin origin) const {
  if (model_.openProblemReport) model_.openProblemReport(origin);
}

}  // namespace tovik::settings
