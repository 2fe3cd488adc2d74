/*
 * Turns the outcome of an update check into the strings the update window shows. The title and
 * closing button are the same for each outcome; the switch then fills in the headline and body,
 * and a download button title only when an update was found, so the optional stays empty
 * otherwise.
 */
#include "app/periphery/UpdateTexts.h"

#include "app/model/Localization.h"

namespace tovik::app {

UpdateWindowText updateWindowText(const UpdatePrompt& prompt, const std::string& currentVersion) {
  UpdateWindowText text;
  text.title = tr("Обновления Tovik");
  text.closeTitle = tr("Закрыть");
  switch (prompt.kind) {
    case UpdatePrompt::Kind::updateFound:
      text.headline = tr("Доступна новая версия Tovik");
      text.body = tr("Версия %@ готова к загрузке. Сейчас у вас %@.", prompt.update.displayVersion, currentVersion);
      text.downloadTitle = tr("Открыть страницу загрузки");
      break;
    case UpdatePrompt::Kind::upToDate:
      text.headline = tr("У вас последняя версия Tovik");
      text.body = tr("Версия %@ — самая новая.", currentVersion);
      break;
    case UpdatePrompt::Kind::failed:
      text.headline = tr("Не удалось проверить обновления");
      // Three failures are told apart: no serverError blames the connection, a positive one such
      // as 404 is quoted, and 0 reports an incorrect answer without a number.
      if (!prompt.serverError) {
        text.body = tr("Проверьте подключение к интернету и попробуйте ещё раз позже.");
      } else if (*prompt.serverError > 0) {
        text.body = tr("Сервер обновлений ответил ошибкой (%lld). Попробуйте позже.", *prompt.serverError);
      } else {
        text.body = tr("Сервер обновлений ответил некорректно. Попробуйте позже.");
      }
      break;
  }
  return text;
}

}  // namespace tovik::app
