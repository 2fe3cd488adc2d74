/*
 * Builds the errors that end a posting of key events, pairing each case with its name and a
 * Russian message for the user. Where typing stops part-way, the factory also stores the untyped
 * remainder, so a caller can tell what did not arrive.
 */
#include "system/insertion/KeyEventPosting.h"

namespace tovik {

// Reached only through the factories, which keeps case, name and message in step. The unsent text
// starts empty and stays so for the two event errors.
KeyEventPostingError::KeyEventPostingError(Case c, std::string caseName, std::string description)
    : Error("KeyEventPostingError", std::move(caseName), std::move(description)), case_(c) {}

KeyEventPostingError KeyEventPostingError::eventSourceUnavailable() {
  return {Case::eventSourceUnavailable, "eventSourceUnavailable", "Не удалось создать источник событий клавиатуры."};
}

KeyEventPostingError KeyEventPostingError::eventCreationFailed() {
  return {Case::eventCreationFailed, "eventCreationFailed", "Не удалось создать событие клавиатуры."};
}

KeyEventPostingError KeyEventPostingError::targetNotResponding(std::string unsent) {
  KeyEventPostingError error{Case::targetNotResponding, "targetNotResponding",
                             "Приложение не отвечает — набор текста остановлен."};
  error.unsent_ = std::move(unsent);
  return error;
}

KeyEventPostingError KeyEventPostingError::typingCannotContinue(std::string unsent) {
  KeyEventPostingError error{Case::typingCannotContinue, "typingCannotContinue",
                             "Набор текста прерван: для следующих символов нет свободных клавиш."};
  error.unsent_ = std::move(unsent);
  return error;
}

KeyEventPostingError KeyEventPostingError::targetLost(std::string unsent) {
  KeyEventPostingError error{Case::targetLost, "targetLost", "Окно потеряло фокус — набор текста остановлен."};
  error.unsent_ = std::move(unsent);
  return error;
}

}  // namespace tovik
