/*
 * Stores and reads one day's usage record as JSON, and decides under which language a dictation is
 * counted. Reading treats missing and null keys alike and fills a local record first, which
 * replaces the target at the end. The language part repairs the text, converts it to UTF-16 and
 * looks at its letters: classify gives a script bucket, and code builds on it to choose the key
 * for the languages map. No state is kept between calls.
 */
#include "core/insights/InsightsDay.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>
#include <limits>
#include <memory>

#include "core/contracts/Contracts.h"
#include "core/support/JsonCoding.h"
#include "core/support/Utf8.h"

namespace tovik {
namespace {

using Json = nlohmann::json;

using JsonCoding::integerValue;

// The pointer refers into object and is valid only as long as that value lives unchanged.
const Json* present(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::int64_t readInteger(const Json& object, const char* key) {
  const Json* value = present(object, key);
  return value ? integerValue(*value, key) : 0;
}

}  // namespace

void to_json(Json& json, const InsightsDay& day) {
  json = Json{{"date", day.date},
              {"dictations", day.dictations},
              {"words", day.words},
              {"speechSeconds", day.speechSeconds},
              {"hold", day.hold},
              {"handsFree", day.handsFree},
              {"russian", day.russian},
              {"english", day.english},
              {"mixed", day.mixed},
              {"languages", day.languages},
              {"hours", day.hours}};
}

void from_json(const Json& json, InsightsDay& day) {
  const Json& object = JsonCoding::requireObject(json, "InsightsDay");
  // Everything is read into a local record, so an exception on any key leaves day as it was.
  InsightsDay read(JsonCoding::requireString(object, "date"));
  read.dictations = readInteger(object, "dictations");
  read.words = readInteger(object, "words");
  // Seconds may have a fraction, so they do not go through readInteger.
  read.speechSeconds = JsonCoding::optionalNumber(object, "speechSeconds").value_or(0);
  read.hold = readInteger(object, "hold");
  read.handsFree = readInteger(object, "handsFree");
  read.russian = readInteger(object, "russian");
  read.english = readInteger(object, "english");
  read.mixed = readInteger(object, "mixed");
  if (const Json* languages = present(object, "languages")) {
    // Without this check an array would be accepted, since items() gives its indexes as keys "0",
    // "1" and so on.
    if (!languages->is_object()) throw DecodingError(DecodingError::Kind::typeMismatch, "languages");
    for (const auto& [code, count] : languages->items()) read.languages[code] = integerValue(count, "languages");
  }
  if (const Json* hours = present(object, "hours")) {
    if (!hours->is_array()) throw DecodingError(DecodingError::Kind::typeMismatch, "hours");
    std::vector<std::int64_t> stored;
    for (const Json& entry : *hours) stored.push_back(integerValue(entry, "hours"));
    // Every entry is converted before the cut, so a wrong type in a 25th entry still fails the
    // record. Without the key, the 24 zeros of a new record stay.
    stored.resize(InsightsDay::hoursPerDay, 0);
    read.hours = std::move(stored);
  }
  day = std::move(read);
}

namespace InsightsLanguages {
namespace {

bool isSeparator(UChar32 c) {
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) || (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

bool isCyrillicBlock(UChar32 c) { return c >= 0x0400 && c <= 0x04FF; }

// The last range also holds the signs × and ÷; classify tests for alphabetic characters first, so
// they do not count as letters there.
bool isLatinLetter(UChar32 c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x00C0 && c <= 0x024F);
}

icu::UnicodeString unicode(std::string_view text) {
  std::string valid = Utf8::repair(text);
  return icu::UnicodeString::fromUTF8(valid);
}

}  // namespace

std::string_view rawValue(InsightsLanguage language) {
  switch (language) {
    case InsightsLanguage::russian: return "russian";
    case InsightsLanguage::english: return "english";
    case InsightsLanguage::mixed: return "mixed";
  }
  return "russian";
}

// Compares through rawValue, so both directions use the same names. The match is case-sensitive.
std::optional<InsightsLanguage> fromRawValue(std::string_view text) {
  for (InsightsLanguage language : allCases) {
    if (rawValue(language) == text) return language;
  }
  return std::nullopt;
}

// A word counts once for each script it has letters of, so one word that mixes the two already
// gives mixed. "Открой Visual Studio" has one Cyrillic and two Latin words and is mixed; "2024"
// has neither and falls to the detected code.
InsightsLanguage classify(std::string_view text, const std::optional<std::string>& detectedLanguage) {
  icu::UnicodeString string = unicode(text);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> characters(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));

  std::int64_t cyrillicWords = 0;
  std::int64_t latinWords = 0;
  bool wordHasCyrillic = false;
  bool wordHasLatin = false;
  auto endWord = [&] {
    // A flag adds 0 or 1, so several letters of one script still make one word.
    cyrillicWords += wordHasCyrillic;
    latinWords += wordHasLatin;
    wordHasCyrillic = wordHasLatin = false;
  };
  auto look = [&](int32_t from, int32_t to) {
    // A character (grapheme) is a separator when its first scalar is white space.
    if (isSeparator(string.char32At(from))) {
      endWord();
      return;
    }
    for (int32_t i = from; i < to; i = string.moveIndex32(i, 1)) {
      UChar32 c = string.char32At(i);
      if (!u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) continue;
      if (isCyrillicBlock(c)) wordHasCyrillic = true;
      if (isLatinLetter(c)) wordHasLatin = true;
    }
  };
  if (U_SUCCESS(status)) {
    characters->setText(string);
    // first() is 0 and each next() is the end of a grapheme; an empty text gives DONE at once.
    for (int32_t from = characters->first(), to = characters->next(); to != icu::BreakIterator::DONE;
         from = to, to = characters->next()) {
      look(from, to);
    }
  } else {
    // Without a break iterator each code point is taken as a character. moveIndex32 steps over
    // whole surrogate pairs.
    for (int32_t i = 0; i < string.length(); i = string.moveIndex32(i, 1)) look(i, string.moveIndex32(i, 1));
  }
  // The last word has no separator after it and would otherwise be lost.
  endWord();

  if (cyrillicWords > 0 && latinWords > 0) return InsightsLanguage::mixed;
  if (cyrillicWords > 0) return InsightsLanguage::russian;
  if (latinWords > 0) return InsightsLanguage::english;
  if (detectedLanguage) {
    std::string lower;
    unicode(*detectedLanguage).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    if (lower == "en") return InsightsLanguage::english;
  }
  return InsightsLanguage::russian;
}

std::string code(std::string_view text, const std::optional<std::string>& detectedLanguage) {
  // Only the mixed result matters here, so the detected code is left out; it decides further down.
  if (classify(text, std::nullopt) == InsightsLanguage::mixed) return "mixed";
  if (detectedLanguage) {
    std::string lower;
    unicode(*detectedLanguage).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    if (!lower.empty()) {
      std::optional<DictationLanguage> language = dictationLanguage(lower);
      // The automatic choice names no language, so it is counted as "other" like an unknown code.
      if (language && *language != DictationLanguage::automatic) return lower;
      return "other";
    }
  }
  icu::UnicodeString string = unicode(text);
  for (int32_t i = 0; i < string.length(); i = string.moveIndex32(i, 1)) {
    // One character of the block is enough, letter or not. Text with neither script ends as "en"
    // here, whereas classify without a detected code gives russian.
    if (isCyrillicBlock(string.char32At(i))) return "ru";
  }
  return "en";
}

}  // namespace InsightsLanguages
}  // namespace tovik
