/*
 * Builds the phrase tables once and hands out the shared copy that the output filter matches
 * against. The table a phrase is in decides how it is compared (whole text, plain prefix or prefix
 * ending at a word boundary) and whether a voice can save it. Entries have to be written as
 * normalized() leaves text, in lower case with apostrophes and hyphens as spaces, or they cannot
 * match.
 */
#include "speech/WhisperOutputFilterPhrases.h"

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/unicode/Unicode.h"
#include "speech/WhisperOutputFilter.h"

namespace tovik::speech::WhisperOutputFilter {

namespace {

// The filter's normalised text is NFC, and a decomposed "ú" here would compare unequal to it.
std::vector<icu::UnicodeString> list(std::initializer_list<std::string_view> entries) {
  std::vector<icu::UnicodeString> out;
  for (const auto entry : entries) out.push_back(unicode::nfc(unicode::fromUtf8(entry)));
  return out;
}

Phrases make() {
  const std::string site(subtitlingSiteDomain);
  const std::string siteCommunity = "untertitel der " + site;
  Phrases p;
  p.creditExact = list({"", "субтитры", "subtitles", "редактор субтитров"});
  // Matched only as the whole text: "music" is caught, "music therapy" is not.
  p.ordinaryExact = list({"музыка", "music", "аплодисменты", "applause", "смех", "laughter", "тишина",
                          "thank you", "thanks", "bye", "bye bye", "спасибо", "пока", "пока пока", "you",
                          "конец", "the end", "мм", "ммм", "хм", "эм", "эээ", "корректор", "música", "musik",
                          "musique", "gracias", "danke", "merci", "obrigado", "obrigada", "subtítulos",
                          "untertitel", "sous titres", "legendas"});
  // Plain prefixes may end inside a word, so "субтитры сделал" also covers "субтитры сделала".
  p.creditPrefixes = list({"субтитры сделал", "субтитры создал", "субтитры создавал", "субтитры подготовил",
                           "субтитры и перевод", "редактор субтитров", "корректор а.", "перевод субтитров",
                           "перевод и субтитры", "subtitles by", "subtitles created by", "subtitles made by",
                           "captions by", site});
  // These need a word end after them: "sous titrage st" takes "sous titrage st 501" but leaves
  // "sous titrage standard" to the ordinary list. strippedGluedCredit uses this list too, so a new
  // entry also cuts glued tails.
  p.creditPrefixesMore = list({"subtítulos realizados por", "subtítulos por la comunidad", "subtitulado por",
                               "untertitel im auftrag des", siteCommunity, "untertitelung des",
                               "untertitelung aufgrund der", "sous titres réalisés par", "sous titres réalisés para",
                               "sous titres par", "sous titrage st", "sous titrage société radio canada",
                               "legendas pela comunidade", "legendado por"});
  p.outroPrefixes = list({"продолжение следует", "спасибо за просмотр", "спасибо что посмотрели",
                          "благодарю за просмотр", "подписывайтесь на канал", "подписывайтесь на наш канал",
                          "подпишитесь на канал", "ставьте лайк", "увидимся в следующем видео",
                          "thank you for watching", "thanks for watching", "thank you so much for watching",
                          "thank you very much for watching", "please subscribe", "don t forget to subscribe",
                          "like and subscribe", "see you in the next video"});
  // Nothing but punctuation may follow these, so "gracias por vernos" needs its own entry beside
  // "gracias por ver".
  p.outroPhrasesMore = list({"gracias por ver", "gracias por vernos", "nos vemos en el próximo video",
                             "danke fürs zuschauen", "vielen dank fürs zuschauen", "abonniert den kanal",
                             "merci d avoir regardé", "merci de nous avoir regardés",
                             "à bientôt pour une nouvelle vidéo", "obrigado por assistir", "obrigada por assistir",
                             "inscreva se no canal", "até o próximo vídeo"});
  // Tried after the credits and outros, so "субтитры" catches only what no earlier prefix claimed.
  p.ordinaryPrefixes = list({"спасибо за внимание", "до новых встреч", "до скорых встреч", "всем пока", "озвучка",
                             "озвучено", "переведено", "субтитры", "transcribed by", "translated by",
                             "see you next time", "www."});
  p.ordinaryPrefixesMore = list({"subtítulos", "untertitel", "untertitelung", "sous titres", "sous titrage",
                                 "legendas", "suscríbete", "abonnez vous", "bis zum nächsten mal"});
  // Holds outros as well as credits, since strippedGluedCredit cuts both alike from an unfinished
  // sentence.
  p.gluedCredits = list({"субтитры сделал", "субтитры создал", "субтитры создавал", "субтитры подготовил",
                         "субтитры от", "субтитры и перевод", "редактор субтитров", "корректор а",
                         "перевод субтитров", "subtitles by", "subtitles created by", "subtitles made by", site,
                         "продолжение следует", "спасибо за просмотр", "подписывайтесь на канал",
                         "подписывайтесь на наш канал", "ставьте лайк", "thank you for watching",
                         "thanks for watching", "please subscribe"});
  // Single words, because strippedTrailingWord compares just the last one.
  p.trailingWords = list({"субтитры", "subtitles"});
  return p;
}

}  // namespace

// Built on the first call; C++ makes that initialisation thread-safe, and the constant tables are
// then read without a lock.
const Phrases& phrases() {
  static const Phrases shared = make();
  return shared;
}

}  // namespace tovik::speech::WhisperOutputFilter
