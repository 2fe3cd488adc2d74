/*
 * Keeps a list with at most one entry per store whose save failed and words it for the user.
 * fail() and saved() report whether the list gained or lost a store, so a caller can react to the
 * change alone.
 */
#include "app/model/UnsavedChanges.h"

#include <algorithm>

#include "app/model/Localization.h"

namespace tovik::app {

bool UnsavedChanges::lists(Store store) const {
  return std::any_of(failing_.begin(), failing_.end(), [store](const auto& entry) { return entry.first == store; });
}

// A repeated failure keeps its place and only takes the new folder.
bool UnsavedChanges::fail(Store store, std::string folder) {
  for (auto& entry : failing_) {
    if (entry.first != store) continue;
    entry.second = std::move(folder);
    return false;
  }
  failing_.emplace_back(store, std::move(folder));
  return true;
}

bool UnsavedChanges::saved(Store store) {
  // remove_if keeps the remaining stores in order.
  const auto end = std::remove_if(failing_.begin(), failing_.end(), [store](const auto& entry) { return entry.first == store; });
  const bool listed = end != failing_.end();
  failing_.erase(end, failing_.end());
  return listed;
}

std::string UnsavedChanges::message() const {
  if (failing_.empty()) return {};
  // Each folder once (the data stores share one).
  std::vector<std::string> folders;
  // Settings failing in /a, then history and vocabulary in /b, give "/a, /b".
  for (const auto& [store, folder] : failing_) {
    if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  // Reached when no listed store named a folder; one named folder is enough for the sentence
  // below.
  if (folders.empty()) {
    return tr("Изменения не сохраняются: Tovik не может записать свои файлы. Проверьте, что на диске есть место, — "
              "иначе изменения пропадут при выходе.");
  }
  std::string joined;
  for (const std::string& folder : folders) joined += (joined.empty() ? "" : ", ") + folder;
  return tr("Изменения не сохраняются: Tovik не может записать в %@. Проверьте, что папка доступна для записи и на "
            "диске есть место, — иначе изменения пропадут при выходе.",
            joined);
}

std::string UnsavedChanges::notice() { return tr("Изменения не сохраняются — см. настройки"); }

}  // namespace tovik::app
