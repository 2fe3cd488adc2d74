/*
 * Turns the text of the vocabulary fields into stored strings and back, and decides whether a
 * written form counts as filled in.
 */
#include "app/settings/VocabularyInput.h"

#include <QStringList>

#include "core/unicode/Unicode.h"

namespace tovik::settings::VocabularyInput {

bool acceptsWrittenForm(const QString& text) {
  return !unicode::trimmed(unicode::fromUtf8(text.toStdString())).isEmpty();
}

std::vector<std::string> spokenForms(const QString& text) {
  std::vector<std::string> forms;
  // "a,, b" gives "a" and " b": the empty piece goes, the leading space stays.
  for (const QString& piece : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) forms.push_back(piece.toStdString());
  return forms;
}

QString joinedSpokenForms(const std::vector<std::string>& forms) {
  QStringList pieces;
  for (const std::string& form : forms) pieces << QString::fromStdString(form);
  return pieces.join(QStringLiteral(", "));
}

}  // namespace tovik::settings::VocabularyInput
