/*
 * Shows the first-run page: one offered model with its download controls, the recogniser's
 * readiness, the permissions and the dictation key. The page keeps no copy of this state. Buttons
 * act on the backend, the changes come back through the bridge's signals, and each signal makes
 * refresh() reread everything from the view model.
 */
#include "app/shell/FirstRunPage.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>

#include "app/model/Localization.h"
#include "app/model/SettingValues.h"
#include "app/model/UserFacingText.h"
#include "app/shell/ViewModelBridge.h"
#include "app/ui/Fonts.h"
#include "app/ui/OnboardingStyle.h"
#include "app/ui/TextLabel.h"
#include "core/text/ByteCountFormat.h"

namespace tovik::app {
namespace {

// Labels start empty because refresh() fills them; the parent widget owns them.
ui::TextLabel* label(QWidget* parent, const ui::Font& font, QColor color) {
  return new ui::TextLabel(QString(), font, color, parent);
}

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

// The first recommended row wins, otherwise the first row; an empty list gives null. The pointer
// leads into the caller's vector, so use it at once and don't keep it across a change of the
// models.
const ModelRow* FirstRunPage::offeredModel(const std::vector<ModelRow>& rows) {
  for (const ModelRow& row : rows) {
    if (row.recommended) return &row;
  }
  return rows.empty() ? nullptr : &rows.front();
}

std::string FirstRunPage::modelLine(const ModelRow& row) {
  const std::string size = ByteCountFormat::file(row.sizeBytes, Localization::localeTag());
  switch (row.status.kind) {
    case ModelStatus::Kind::installed: return size + " · " + app::tr("Загружена");
    case ModelStatus::Kind::notInstalled: return size + " · " + app::tr("Не загружена");
    case ModelStatus::Kind::downloading: {
      // Rounding down keeps 100 % for a finished download: 0.999 becomes 99.9 and shows as 99. The
      // clamp holds progress outside 0 to 1 within 0 and 100, and the cast matches the %lld in the
      // text.
      const auto percent = static_cast<long long>(std::floor(std::clamp(row.status.progress, 0.0, 1.0) * 100));
      return size + " · " + app::tr("Загрузка: %lld %", percent);
    }
  }
  // Reached only by a status that none of the cases handles; the size stands alone then.
  return size;
}

// The page shares ownership of the model, but uses the bridge only to connect its signals. Both
// download buttons are created here, and refresh() decides which of them is visible.
FirstRunPage::FirstRunPage(std::shared_ptr<AppViewModel> model, ViewModelBridge& bridge, std::string modelHub,
                           std::function<void()> finish, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), modelHub_(std::move(modelHub)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(56, 48, 56, 40);
  layout->setSpacing(10);

  auto* title = new ui::TextLabel(text(app::tr("Добро пожаловать в Tovik")), ui::Font::siteTitle, ui::Site::fg, this);
  layout->addWidget(title);
  layout->addSpacing(18);

  modelTitle_ = label(this, ui::Font::tovikHeadline, ui::Site::fg);
  modelState_ = label(this, ui::Font::tovikBody, ui::Site::muted);
  failure_ = label(this, ui::Font::tovikBody, ui::Site::danger);
  layout->addWidget(modelTitle_);
  layout->addWidget(modelState_);
  layout->addWidget(failure_);

  auto* buttons = new QHBoxLayout();
  download_ = new ui::SiteButton(text(app::tr("Загрузить")), ui::SiteButtonStyle::primary, this);
  cancel_ = new ui::SiteButton(text(app::tr("Отменить загрузку")), ui::SiteButtonStyle::secondary, this);
  buttons->addWidget(download_);
  buttons->addWidget(cancel_);
  buttons->addStretch();
  layout->addLayout(buttons);

  readiness_ = label(this, ui::Font::tovikBody, ui::Site::fg2);
  layout->addSpacing(8);
  layout->addWidget(readiness_);

  permissions_ = label(this, ui::Font::tovikBody, ui::Site::fg2);
  permissions_->setLineSpacing(4);
  key_ = label(this, ui::Font::tovikBody, ui::Site::fg2);
  layout->addSpacing(14);
  layout->addWidget(permissions_);
  layout->addSpacing(8);
  layout->addWidget(key_);
  layout->addStretch();

  // Nothing ties this button to the model's state, so the user can leave the page with a download
  // running or never started.
  auto* done = new ui::SiteButton(text(app::tr("Готово")), ui::SiteButtonStyle::primary, this);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch();
  bottom->addWidget(done);
  layout->addLayout(bottom);

  // The row is looked up at the click, not captured, since the model list may have changed since
  // the page was built. Without a row or a backend the click does nothing.
  connect(download_, &QAbstractButton::clicked, this, [this] {
    const ModelRow* row = offeredModel(model_->models.get());
    if (row && model_->backend()) model_->backend()->downloadModel(row->id);
  });
  connect(cancel_, &QAbstractButton::clicked, this, [this] {
    const ModelRow* row = offeredModel(model_->models.get());
    if (row && model_->backend()) model_->backend()->cancelDownload(row->id);
  });
  connect(done, &QAbstractButton::clicked, this, [finish = std::move(finish)] {
    if (finish) finish();
  });
  // The four signals share one type, so a single loop can connect them. With the page as context
  // object, the connections end when it is destroyed.
  for (auto signal : {&ViewModelBridge::modelsChanged, &ViewModelBridge::asrReadinessChanged,
                      &ViewModelBridge::permissionsChanged, &ViewModelBridge::settingsChanged}) {
    connect(&bridge, signal, this, [this] { refresh(); });
  }
  // The signals report only later changes, so without this call the labels would stay blank until
  // the first one.
  refresh();
}

void FirstRunPage::refresh() {
  const ModelRow* row = offeredModel(model_->models.get());
  // With no model to offer, the title and state are blank and the failure label and both buttons
  // are hidden.
  modelTitle_->setText(row ? text(row->title) : QString());
  modelState_->setText(row ? text(modelLine(*row)) : QString());
  failure_->setText(row && row->downloadFailure ? text(UserFacingText::message(*row->downloadFailure, modelHub_)) : QString());
  // Hidden rather than just emptied, so the layout leaves no gap where there is no failure.
  failure_->setVisible(row && row->downloadFailure);
  // At most one of the two buttons shows: download when the model is absent, cancel while it is
  // loading, and neither once it is installed.
  download_->setVisible(row && row->status.kind == ModelStatus::Kind::notInstalled);
  cancel_->setVisible(row && row->status.kind == ModelStatus::Kind::downloading);

  const ASRReadiness& readiness = model_->asrReadiness.get();
  const std::optional<std::string> detail = readiness.detail();
  // The detail is optional; the dash is added only along with it.
  readiness_->setText(text(readiness.title() + (detail ? " — " + *detail : std::string())));

  const PermissionsState& permissions = model_->permissions.get();
  std::string lines;
  for (PermissionKind kind : {PermissionKind::microphone, PermissionKind::accessibility}) {
    // The break goes in front of every line but the first, so the two permissions make two lines
    // with no trailing blank one.
    if (!lines.empty()) lines += "\n";
    lines += title(kind) + ": " + title(permissions.status(kind));
  }
  permissions_->setText(text(lines));
  // Reads the key from the current settings, which is why settingsChanged is among the connected
  // signals.
  key_->setText(text(app::tr("Клавиша диктовки: %@", title(model_->settings.get().keyInUse()))));
}

}  // namespace tovik::app
