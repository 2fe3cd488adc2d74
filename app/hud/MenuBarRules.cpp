/*
 * Turns the application state into what the menu-bar panel shows: colours, texts, the choice for
 * its middle and the ids of the models to download. The functions keep nothing between calls, so a
 * caller asks again after a change. The order of the model rows matters: shownFailure and
 * callToActionText look at the first row alone, and the id lists keep the rows' order.
 */
#include "app/hud/MenuBarRules.h"

#include "app/model/Localization.h"
#include "core/text/ByteCountFormat.h"
#include "system/hotkey/GlobalShortcut.h"

namespace tovik::hud::MenuBarRules {

// The dictation state decides first; only idle leaves the first switch and lets the readiness
// choose. So a failed model does not turn the dot red during a recording, and an error with a
// notice action shows the success colour.
ui::Color statusColor(const DictationState& state, const std::optional<app::HUDNoticeAction>& noticeAction,
                      const app::ASRReadiness& readiness) {
  using Kind = DictationState::Kind;
  switch (state.kind()) {
    case Kind::recording: return ui::Color::tovikRecording;
    case Kind::transcribing:
    case Kind::cleaning:
    case Kind::inserting: return ui::Color::tovikBusy;
    case Kind::cancelled: return ui::Color::tovikTextTertiary;
    case Kind::error: return noticeAction ? ui::Color::tovikSuccess : ui::Color::tovikDanger;
    case Kind::idle: break;
  }
  switch (readiness.kind) {
    case app::ASRReadiness::Kind::ready: return ui::Color::tovikSuccess;
    case app::ASRReadiness::Kind::preparing:
    case app::ASRReadiness::Kind::downloading: return ui::Color::tovikBusy;
    case app::ASRReadiness::Kind::failed:
    case app::ASRReadiness::Kind::notInstalled: return ui::Color::tovikDanger;
  }
  return ui::Color::tovikDanger;
}

bool statusPulses(const DictationState& state) { return state.kind() == DictationState::Kind::recording; }

Middle middle(bool hasInstalledModel, bool downloadingAnyModel) {
  return hasInstalledModel || downloadingAnyModel ? Middle::lastDictation : Middle::callToAction;
}

// The pointer leads into the given list, so it holds only while that list and its first row stay
// unchanged.
const ModelDownloadFailure* shownFailure(const std::vector<app::ModelRow>& models) {
  if (models.empty() || !models.front().downloadFailure) return nullptr;
  return &*models.front().downloadFailure;
}

namespace {
bool notInstalled(const app::ModelRow& row) { return row.status.kind == app::ModelStatus::Kind::notInstalled; }
}  // namespace

std::vector<std::string> downloadIds(const std::vector<app::ModelRow>& models) {
  std::vector<std::string> ids;
  for (const app::ModelRow& row : models) {
    if (row.recommended && notInstalled(row)) ids.push_back(row.id);
  }
  return ids;
}

// With a first row that failed and is not recommended, and a second that is recommended, neither
// installed, this gives both ids, where downloadIds gives the second alone.
std::vector<std::string> retryIds(const std::vector<app::ModelRow>& models) {
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < models.size(); ++i) {
    const app::ModelRow& row = models[i];
    const bool failedFirst = i == 0 && row.downloadFailure;
    if ((row.recommended || failedFirst) && notInstalled(row)) ids.push_back(row.id);
  }
  return ids;
}

std::string callToActionText(const std::vector<app::ModelRow>& models) {
  // Before there are rows, a fixed size stands in; it passes through the same replacement of
  // spaces below.
  std::string size =
      models.empty() ? app::tr("0,9 ГБ") : ByteCountFormat::file(models.front().sizeBytes, app::Localization::localeTag());
  // The number and its unit stay on one line.
  for (std::size_t at = size.find(' '); at != std::string::npos; at = size.find(' ', at)) size.replace(at, 1, "\u00A0");
  return app::tr("Чтобы начать, нужна модель распознавания. Скачивается один раз (%@), дальше всё работает без сети.",
                 size);
}

std::string emptyHistoryHint(const app::AppSettings& settings) {
  return app::tr("Пока ничего не надиктовано. %@.", settings.hotkeyHint());
}

UpdateRow updateRow(bool canCheckForUpdates, bool hasPendingUpdate) {
  return UpdateRow{.title = hasPendingUpdate ? app::tr("Доступно обновление…") : app::tr("Проверить обновления…"),
                   .tinted = hasPendingUpdate,
                   .enabled = canCheckForUpdates};
}

std::string pasteLastShortcut(const app::AppSettings& settings) {
  return settings.pasteLastShortcutEnabled ? GlobalShortcut::Combination::controlOptionV().display : std::string();
}

}  // namespace tovik::hud::MenuBarRules
