/*
 * Checks the words shown to the user by the update window and the uninstall alert. Prompts are
 * built by hand and turned into text directly, so no updater or server takes part. Two tests pin
 * the Russian wording case by case; the last hands a collector of texts to the language guard,
 * which looks for their English forms. A new text is covered there only if the collector reaches
 * it.
 */
#include <gtest/gtest.h>

#include "app/periphery/Uninstaller.h"
#include "app/periphery/UpdateTexts.h"
#include "tests/app/model/LanguageGuard.h"

namespace tovik::app {
namespace {

// Handed to the guard as a function, not as a finished list, so that the texts can be built while
// another language is in force. The order counts: updateFound comes first with title, headline and
// body, and the last test reads its body by index.
std::vector<std::string> everyText() {
  std::vector<std::string> texts;
  for (UpdatePrompt::Kind kind : {UpdatePrompt::Kind::updateFound, UpdatePrompt::Kind::upToDate, UpdatePrompt::Kind::failed}) {
    const UpdateWindowText text = updateWindowText(UpdatePrompt{kind, {"43", "1.4", "https://tovik.app/d"}, true, std::nullopt}, "1.3");
    texts.insert(texts.end(), {text.title, text.headline, text.body, text.closeTitle});
    // Only a found update has a download button, so the other kinds add four texts each.
    if (text.downloadTitle) texts.push_back(*text.downloadTitle);
  }
  // The loop above reached the failure with no server error; these two add the wording with a
  // status and the one for an unusable answer.
  for (long serverError : {404L, 0L}) {
    texts.push_back(updateWindowText(UpdatePrompt{UpdatePrompt::Kind::failed, {}, true, serverError}, "1.3").body);
  }
  const UninstallAlertContent alert = Uninstaller::alertFor("/opt/Tovik");
  // The reveal title is read unchecked, which relies on alertFor() setting one when it is given a
  // path. The two alerts below are given none, and theirs is not read.
  texts.insert(texts.end(), {alert.message, alert.informativeText, alert.doneTitle, *alert.revealTitle});
  const UninstallAlertContent left = Uninstaller::alertFor(std::nullopt, {"/home/user/.config/Tovik"});
  texts.insert(texts.end(), {left.message, left.informativeText});
  const UninstallAlertContent linked = Uninstaller::alertFor(std::nullopt, {}, {"/home/user/dotfiles/tovik"});
  texts.insert(texts.end(), {linked.message, linked.informativeText});
  return texts;
}

TEST(PeripheryTextsTest, TheUpdateWindowSaysWhatTheCheckFound) {
  const UpdateWindowText found =
      updateWindowText(UpdatePrompt{UpdatePrompt::Kind::updateFound, {"43", "1.4", "https://tovik.app/d"}, false, std::nullopt}, "1.3");
  EXPECT_EQ(found, (UpdateWindowText{"Обновления Tovik", "Доступна новая версия Tovik",
                                     "Версия 1.4 готова к загрузке. Сейчас у вас 1.3.", "Открыть страницу загрузки",
                                     "Закрыть"}));
  const UpdateWindowText upToDate = updateWindowText(UpdatePrompt{UpdatePrompt::Kind::upToDate, {}, true, std::nullopt}, "1.3");
  EXPECT_EQ(upToDate.body, "Версия 1.3 — самая новая.");
  EXPECT_FALSE(upToDate.downloadTitle);
  // With nothing to download there is no button, whether the check failed or found nothing newer.
  EXPECT_FALSE(updateWindowText(UpdatePrompt{UpdatePrompt::Kind::failed, {}, true, std::nullopt}, "1.3").downloadTitle);
}

// A failed check is told as the server's fault where it was: an error status with its code, an
// answer that is no feed; only a server not reached asks to look at the connection.
TEST(PeripheryTextsTest, AFailedCheckIsToldAsTheServersFaultWhereItWas) {
  struct Case {
    // No value for a server not reached, 0 for an unusable answer, otherwise the HTTP status that
    // goes into the text.
    std::optional<long> serverError;
    std::string body;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "Проверьте подключение к интернету и попробуйте ещё раз позже."},
      {500, "Сервер обновлений ответил ошибкой (500). Попробуйте позже."},
      {404, "Сервер обновлений ответил ошибкой (404). Попробуйте позже."},
      {0, "Сервер обновлений ответил некорректно. Попробуйте позже."},
  };
  for (const Case& c : cases) {
    const UpdateWindowText text = updateWindowText(UpdatePrompt{UpdatePrompt::Kind::failed, {}, true, c.serverError}, "1.3");
    // The headline is the same for each case; only the body says whose fault it was.
    EXPECT_EQ(text.headline, "Не удалось проверить обновления");
    EXPECT_EQ(text.body, c.body);
  }
}

TEST(PeripheryTextsTest, EveryTextHasAnEnglishForm) {
  const std::vector<std::string> english = testing::expectEveryTextHasAnEnglishForm(everyText);
  // Stops the test before index 2 is read from a list that is too short.
  ASSERT_GT(english.size(), 2u);
  EXPECT_EQ(english[2], "Version 1.4 is ready to download. You have 1.3.");
}

}  // namespace
}  // namespace tovik::app
