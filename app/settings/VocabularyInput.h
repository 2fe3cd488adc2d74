#pragma once

#include <QString>

#include <string>
#include <vector>

namespace tovik::settings {

// What the vocabulary page and its editor sheet make of typed text. One rule for the written
// form everywhere (the add button, Return, the sheet's Save): it counts only when something
// is left after trimming white space and line breaks alike, the trimming the application state
// itself applies, so no button accepts what would be stored empty.
namespace VocabularyInput {

bool acceptsWrittenForm(const QString& text);
// The typed spoken forms split at every comma, empty pieces dropped, the rest as typed (the
// application state trims them and drops repeats).
std::vector<std::string> spokenForms(const QString& text);
// The stored forms as the sheet shows them for editing: "a, b".
QString joinedSpokenForms(const std::vector<std::string>& forms);

}  // namespace VocabularyInput

}  // namespace tovik::settings
