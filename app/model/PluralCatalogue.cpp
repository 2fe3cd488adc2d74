// The other plural forms of the catalogue's count texts. The key (and its English translation)
// is the form for many; a count text added to the interface gets its row here.
#include "app/model/Localization.h"

namespace tovik::app::Localization {

const std::vector<PluralForms>& pluralTable() {
  static const std::vector<PluralForms> table = {
      {"Удалятся все %lld записей. Это нельзя отменить.", "Удалится %lld запись. Это нельзя отменить.",
       "Удалятся все %lld записи. Это нельзя отменить.", "%lld entry will be deleted. This cannot be undone."},
      {"%lld терминов", "%lld термин", "%lld термина", "%lld term"},
      {"%lld слов", "%lld слово", "%lld слова", "%lld word"},
      {"%lld дней", "%lld день", "%lld дня", "%lld day"},
      {"%lld диктовок", "%lld диктовка", "%lld диктовки", "%lld dictation"},
      {"%@: %lld диктовок", "%@: %lld диктовка", "%@: %lld диктовки", "%@: %lld dictation"},
      {"≈ %lld страниц текста", "≈ %lld страница текста", "≈ %lld страницы текста", "≈ %lld page of text"},
      {"Последние %lld недель, по словам в день", "Последняя %lld неделя, по словам в день",
       "Последние %lld недели, по словам в день", "Last %lld week, words per day"},
  };
  return table;
}

}  // namespace tovik::app::Localization
