/*
 * Turns the enums and readiness states of the view rows into text, and reads and writes a
 * vocabulary row as JSON. The interface sentences go through `tr` with the Russian text as the
 * key, while `rawValue` gives fixed untranslated names. `PermissionsState::allGranted` asks
 * `status` for each user-facing kind, so the mapping from kind to field lives in one place. The
 * hash at the end stands outside the namespace because it specialises a `std` template.
 */
#include "app/model/ViewRows.h"

#include "app/model/Localization.h"
#include "core/support/JsonCoding.h"

namespace tovik::app {

std::string_view rawValue(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return "microphone";
    case PermissionKind::accessibility: return "accessibility";
    case PermissionKind::inputMonitoring: return "inputMonitoring";
  }
  // Reached only by a value that is none of the enumerators. The switch has no default, so a
  // compiler that warns about unhandled enumerators can point here when a kind is added.
  return "microphone";
}

std::string title(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return tr("Микрофон");
    case PermissionKind::accessibility: return tr("Специальные возможности");
    case PermissionKind::inputMonitoring: return tr("Отслеживание клавиш");
  }
  return {};
}

std::string detail(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return tr("Чтобы слышать вас, пока нажата клавиша диктовки.");
    case PermissionKind::accessibility: return tr("Чтобы замечать ваши исправления в тексте.");
    case PermissionKind::inputMonitoring: return tr("Чтобы замечать нажатие клавиши диктовки в любом приложении.");
  }
  return {};
}

std::string title(PermissionStatus status) {
  switch (status) {
    case PermissionStatus::granted: return tr("Разрешено");
    case PermissionStatus::denied: return tr("Не выдано");
    case PermissionStatus::unknown: return tr("Проверяем…");
  }
  return {};
}

PermissionStatus PermissionsState::status(PermissionKind kind) const {
  switch (kind) {
    case PermissionKind::microphone: return microphone;
    case PermissionKind::accessibility: return accessibility;
    case PermissionKind::inputMonitoring: return inputMonitoring;
  }
  // Falling back to unknown makes `allGranted` answer false for a kind it cannot map.
  return PermissionStatus::unknown;
}

// Unknown counts as not granted: with the microphone granted and accessibility still unknown the
// result is false.
bool PermissionsState::allGranted() const {
  for (PermissionKind kind : PermissionKinds::userFacing) {
    if (status(kind) != PermissionStatus::granted) return false;
  }
  return true;
}

std::string ASRReadiness::title() const {
  switch (kind) {
    case Kind::preparing: return tr("Готовлю модель…");
    case Kind::failed: return tr("Модель не загрузилась");
    case Kind::notInstalled: return tr("Нет модели распознавания");
    case Kind::downloading: return tr("Скачиваю модель…");
    case Kind::ready: return tr("Готов");
  }
  return {};
}

// A failed state returns its stored message untranslated and as it is, so an empty message comes
// back as an empty string, not as nullopt.
std::optional<std::string> ASRReadiness::detail() const {
  switch (kind) {
    case Kind::preparing:
      return firstTime ? tr("При первом запуске это может занять несколько минут — один раз. Дальше — секунды.")
                       : tr("Обычно несколько секунд.");
    case Kind::failed: return message;
    case Kind::notInstalled: return tr("Скачайте модель в настройках — без неё диктовка не работает.");
    case Kind::downloading:
    case Kind::ready: return std::nullopt;
  }
  return std::nullopt;
}

// Unlike `detail`, this has a sentence for downloading too, since that also blocks dictation; a
// ready state gives nullopt. A failure points to the settings instead of repeating its message.
std::optional<std::string> ASRReadiness::blockingMessage() const {
  switch (kind) {
    case Kind::preparing:
      return firstTime ? tr("Модель ещё готовится (первый раз — несколько минут)…") : tr("Модель ещё готовится…");
    case Kind::failed: return tr("Модель не загрузилась — см. настройки");
    case Kind::notInstalled: return tr("Сначала скачайте модель в настройках");
    case Kind::downloading: return tr("Модель ещё скачивается…");
    case Kind::ready: return std::nullopt;
  }
  return std::nullopt;
}

void to_json(nlohmann::json& json, const VocabularyRow& row) {
  json = nlohmann::json{{"id", row.id.toString()}, {"canonical", row.canonical}, {"spokenForms", row.spokenForms}};
}

// Reads into a local row and moves it out at the end, so a throw part-way leaves the caller's
// `row` as it was.
void from_json(const nlohmann::json& json, VocabularyRow& row) {
  JsonCoding::requireObject(json, "VocabularyRow");
  VocabularyRow read;
  read.id = JsonCoding::requireUuid(json, "id");
  read.canonical = JsonCoding::requireString(json, "canonical");
  auto forms = json.find("spokenForms");
  // An explicit null is reported like a missing key, while an empty array is accepted and gives no
  // spoken forms.
  if (forms == json.end() || forms->is_null()) throw DecodingError(DecodingError::Kind::keyNotFound, "spokenForms");
  if (!forms->is_array()) throw DecodingError(DecodingError::Kind::typeMismatch, "spokenForms");
  // One element that is not a string rejects the whole row; the order of the forms is kept.
  for (const auto& form : *forms) {
    if (!form.is_string()) throw DecodingError(DecodingError::Kind::typeMismatch, "spokenForms");
    read.spokenForms.push_back(form.get<std::string>());
  }
  row = std::move(read);
}

}  // namespace tovik::app

// Uses both fields that equality compares, so equal options hash alike. Mixing shifted copies of
// the uid hash into the name's keeps the two from cancelling: a plain XOR would give 0 for every
// option whose uid equals its name.
std::size_t std::hash<tovik::app::MicrophoneOption>::operator()(const tovik::app::MicrophoneOption& option) const noexcept {
  const std::size_t uid = std::hash<std::string>{}(option.uid);
  return uid ^ (std::hash<std::string>{}(option.name) + 0x9e3779b9 + (uid << 6) + (uid >> 2));
}
