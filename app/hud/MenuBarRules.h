#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/model/AppSettings.h"
#include "app/model/TovikBackend.h"
#include "app/model/ViewRows.h"
#include "app/ui/Theme.h"
#include "core/contracts/Contracts.h"

// What the menu-bar panel shows and does, as functions of the application state: the panel's
// widgets only lay these out.
namespace tovik::hud::MenuBarRules {

// The header's dot: red while recording, grey while working, green when ready (and for the
// learned-word notice), red after an error or without a usable model.
ui::Color statusColor(const DictationState& state, const std::optional<app::HUDNoticeAction>& noticeAction,
                      const app::ASRReadiness& readiness);
bool statusPulses(const DictationState& state);

// The middle of the panel: the last dictation once a model is installed or downloading,
// else the call to download one.
enum class Middle { lastDictation, callToAction };
Middle middle(bool hasInstalledModel, bool downloadingAnyModel);

// The failure the call to action shows: the first row's only.
const ModelDownloadFailure* shownFailure(const std::vector<app::ModelRow>& models);
// What "Скачать модель" downloads: every recommended, not installed row, in order.
std::vector<std::string> downloadIds(const std::vector<app::ModelRow>& models);
// What "Повторить" downloads: the same, and the first row too when it carries the failure shown
// and is not installed, so that the retry always acts on the failure it stands beside.
std::vector<std::string> retryIds(const std::vector<app::ModelRow>& models);
// "Чтобы начать, нужна модель…" with the first row's size (file units, the interface's locale).
std::string callToActionText(const std::vector<app::ModelRow>& models);
// Without history: "Пока ничего не надиктовано. " and the key hint.
std::string emptyHistoryHint(const app::AppSettings& settings);

// The update row: its title, whether it is tinted (an update waits), whether it takes clicks.
struct UpdateRow {
  std::string title;
  bool tinted = false;
  bool enabled = false;
};
UpdateRow updateRow(bool canCheckForUpdates, bool hasPendingUpdate);
// Row 1's shortcut text: the paste-last combination while its setting is on, else nothing.
std::string pasteLastShortcut(const app::AppSettings& settings);

}  // namespace tovik::hud::MenuBarRules
