#pragma once

#include <QWidget>

#include <optional>
#include <string>

#include "app/model/ViewRows.h"

namespace tovik::app {
class AppViewModel;
}

namespace tovik::settings {

class ConfirmationDialog;

// «Удалить модель?» before the speech model `shown` is deleted, wherever it is offered (the
// settings row, the first-run page): its message names the space freed. «Удалить» asks the
// backend to delete the model only while the list still holds it (the list may change while the
// question is open). Window-modal over `parent`'s window; returns the dialog, which deletes
// itself when answered.
ConfirmationDialog* askToDeleteModel(app::AppViewModel& model, const std::optional<app::ModelRow>& shown,
                                     QWidget* parent);

// "Освободится <size>. Диктовка не будет работать, пока вы не скачаете модель снова."; an
// empty size without a model.
std::string deleteModelMessage(const std::optional<app::ModelRow>& shown, const std::string& localeTag);

}  // namespace tovik::settings
