/*
 * Decides whether a word is spelled correctly by picking language codes from its script, resolving
 * each to a language the checker has, and asking the checker until one accepts it. The language
 * list is guarded by a mutex that is never held during a checker call. One process-wide instance
 * sits behind its own mutex and is looked up afresh by each known-word test.
 */
#include "system/spelling/SpellingDictionary.h"

#include <algorithm>
#include <array>

#include <unicode/utf8.h>

#include "core/support/Utf8.h"

namespace tovik {
namespace {

constexpr std::array<const char*, 5> latinCodes{"en", "es", "de", "fr", "pt"};
constexpr const char* cyrillicCode = "ru";

enum class Script { cyrillic, latin, none };

// Cyrillic when any scalar is in U+0400…U+04FF, Latin when any is an ASCII letter or in
// U+00C0…U+024F; both or neither is no script.
Script scriptOf(const std::string& word) {
  bool cyrillic = false;
  bool latin = false;
  const auto length = static_cast<int32_t>(word.size());
  for (int32_t at = 0; at < length;) {
    UChar32 c = 0;
    // U8_NEXT advances `at` past the whole sequence and yields a negative value for malformed
    // bytes, which matches neither range.
    U8_NEXT(word.data(), at, length, c);
    if (c >= 0x0400 && c <= 0x04FF) cyrillic = true;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x00C0 && c <= 0x024F)) latin = true;
  }
  // Equal flags cover both cases: "123" sets neither, a word mixing the two alphabets sets both.
  if (cyrillic == latin) return Script::none;
  return cyrillic ? Script::cyrillic : Script::latin;
}

std::mutex sharedMutex;
std::shared_ptr<SpellingDictionary> sharedDictionary;

}  // namespace

SpellingDictionary::SpellingDictionary(std::shared_ptr<SpellChecker> checker)
    : checker_(std::move(checker)), available_(checker_->availableLanguages()) {
  for (const char* code : {cyrillicCode, "en"}) {
    if (auto language = resolve(code)) checker_->prepare(*language);
  }
}

std::vector<std::string> SpellingDictionary::languages() const {
  std::lock_guard lock(mutex_);
  return languages_;
}

void SpellingDictionary::setLanguages(std::vector<std::string> codes) {
  {
    // The lock covers only the assignment, so languages() never waits for prepare(). `codes` is
    // copied, not moved, because the loop below still reads it.
    std::lock_guard lock(mutex_);
    languages_ = codes;
  }
  for (const std::string& code : codes) {
    if (code == "auto") continue;
    if (auto language = resolve(code)) checker_->prepare(*language);
  }
}

std::optional<std::string> SpellingDictionary::resolve(const std::string& code) const {
  if (code.empty()) return std::nullopt;
  if (available_.contains(code)) return code;
  // The set is in plain string order already.
  for (const std::string& language : available_) {
    // The separator keeps a code from matching a longer one: "es" takes "es_ES" but not "est_EE".
    if (language.starts_with(code + "_") || language.starts_with(code + "-")) return language;
  }
  return std::nullopt;
}

std::vector<std::string> SpellingDictionary::candidates(const std::string& word) const {
  switch (scriptOf(word)) {
    case Script::none: return {};
    case Script::cyrillic: return {cyrillicCode};
    case Script::latin: break;
  }
  const std::vector<std::string> spoken = languages();
  std::vector<std::string> codes;
  for (const char* code : latinCodes) {
    // The result follows the order of latinCodes, not the user's: {"fr", "de"} gives en, de, fr.
    // "auto" equals no entry and adds nothing.
    if (std::string_view(code) == "en" || std::find(spoken.begin(), spoken.end(), code) != spoken.end()) {
      codes.emplace_back(code);
    }
  }
  return codes;
}

bool SpellingDictionary::isKnown(const std::string& word) const {
  if (word.empty() || !Utf8::isValid(word)) return false;
  for (const std::string& code : candidates(word)) {
    const auto language = resolve(code);
    if (language && checker_->isCorrect(word, *language)) return true;
  }
  return false;
}

std::shared_ptr<SpellingDictionary> SpellingDictionary::shared() {
  std::lock_guard lock(sharedMutex);
  return sharedDictionary;
}

void SpellingDictionary::installShared(std::shared_ptr<SpellingDictionary> dictionary) {
  std::lock_guard lock(sharedMutex);
  sharedDictionary = std::move(dictionary);
}

CorrectionDetector::KnownWord SpellingDictionary::sharedKnownWordTest() {
  return [](const std::string& word) {
    // The local shared_ptr keeps the dictionary alive through the check even if another is
    // installed meanwhile.
    const auto dictionary = shared();
    return dictionary && dictionary->isKnown(word);
  };
}

}  // namespace tovik
