/*
 * Builds the question for deleting a model and ties the confirmed answer to the backend. The
 * dialog answers later, so the callback keeps only a weak reference and an id, and checks the
 * current state again before it acts.
 */
#include "app/viewbase/ModelDeletion.h"

#include <algorithm>
#include <memory>

#include "app/model/AppViewModel.h"
#include "app/model/Localization.h"
#include "app/viewbase/ConfirmationDialog.h"
#include "core/text/ByteCountFormat.h"

namespace tovik::settings {

std::string deleteModelMessage(const std::optional<app::ModelRow>& shown, const std::string& localeTag) {
  return app::tr("Освободится %@. Диктовка не будет работать, пока вы не скачаете модель снова.",
                 shown ? ByteCountFormat::file(shown->sizeBytes, localeTag) : std::string());
}

ConfirmationDialog* askToDeleteModel(app::AppViewModel& model, const std::optional<app::ModelRow>& shown,
                                     QWidget* parent) {
  // Copied because `shown` is a reference that need not outlive this call, while the callback runs
  // after it.
  const std::string id = shown ? shown->id : std::string();
  const auto qt = [](const std::string& text) { return QString::fromStdString(text); };
  return ConfirmationDialog::ask(
      qt(app::tr("Удалить модель?")), qt(deleteModelMessage(shown, app::Localization::localeTag())),
      qt(app::tr("Удалить")),
      [weak = model.weak_from_this(), id] {
        const std::shared_ptr<app::AppViewModel> state = weak.lock();
        if (!state) return;
        const std::vector<app::ModelRow>& models = state->models.get();
        // Matched by id, not by position, since rows may have moved in the meantime.
        const bool listed = std::any_of(models.begin(), models.end(), [&](const app::ModelRow& m) { return m.id == id; });
        if (!listed) return;
        if (app::TovikBackend* backend = state->backend()) backend->deleteModel(id);
      },
      parent);
}

}  // namespace tovik::settings
