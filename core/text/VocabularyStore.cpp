#include "core/text/VocabularyStore.h"

#include <nlohmann/json.hpp>

#include "core/error/Error.h"
#include "core/support/JSONFile.h"

namespace tovik {

VocabularyStore::Decoded VocabularyStore::decode(const JSONFile::Document& document) {
  Decoded decoded;
  if (document.status == JSONFile::ReadStatus::missing) return decoded;
  decoded.damaged = true;
  if (document.status != JSONFile::ReadStatus::ok || !document.value.is_object()) return decoded;
  const auto entries = document.value.find("entries");
  const auto glossary = document.value.find("includesDefaultGlossary");
  if (entries == document.value.end() || !entries->is_array() || glossary == document.value.end() ||
      !glossary->is_boolean()) {
    return decoded;
  }
  decoded.damaged = false;
  decoded.snapshot.includesDefaultGlossary = glossary->get<bool>();
  for (const nlohmann::json& element : *entries) {
    try {
      decoded.snapshot.userVocabulary.entries.push_back(element.get<VocabularyEntry>());
    } catch (const std::exception&) {
      decoded.damaged = true;
    }
  }
  return decoded;
}

nlohmann::json VocabularyStore::encode(const Snapshot& snapshot) {
  return {{"entries", snapshot.userVocabulary.entries}, {"includesDefaultGlossary", snapshot.includesDefaultGlossary}};
}

VocabularyStore::VocabularyStore(const Path& directory, Vocabulary builtIn, const Clock& clock)
    : clock_(clock), fileURL_(directory / fileName), builtIn_(std::move(builtIn)) {
  Decoded decoded = decode(JSONFile::readDocument(fileURL_));
  userVocabulary_.set(std::move(decoded.snapshot.userVocabulary));
  includesDefaultGlossary_.set(decoded.snapshot.includesDefaultGlossary);
  setAsideBeforeWrite_ = decoded.damaged;
}

Vocabulary VocabularyStore::effectiveVocabulary() const {
  return includesDefaultGlossary() ? builtIn_.merging(userVocabulary()) : userVocabulary();
}

void VocabularyStore::edit(const std::function<void(Vocabulary&)>& change) {
  Vocabulary next = userVocabulary();
  change(next);
  if (!userVocabulary_.set(std::move(next))) userVocabulary_.notify();
}

void VocabularyStore::add(const VocabularyEntry& entry) {
  edit([&](Vocabulary& v) { v.entries.push_back(entry); });
}

void VocabularyStore::update(const VocabularyEntry& entry) {
  edit([&](Vocabulary& v) {
    for (VocabularyEntry& existing : v.entries) {
      if (existing.id == entry.id) {
        existing = entry;
        return;
      }
    }
    v.entries.push_back(entry);
  });
}

void VocabularyStore::remove(const Uuid& id) {
  edit([&](Vocabulary& v) { std::erase_if(v.entries, [&](const VocabularyEntry& e) { return e.id == id; }); });
}

std::optional<VocabularyLearnChange> VocabularyStore::learn(const std::string& alias, const std::string& canonical) {
  std::optional<VocabularyLearnChange> result;
  edit([&](Vocabulary& v) { result = v.learn(alias, canonical); });
  return result;
}

void VocabularyStore::unlearn(const VocabularyLearnChange& change) {
  edit([&](Vocabulary& v) { v.unlearn(change); });
}

void VocabularyStore::save() {
  setAsideOriginalIfNeeded();
  JSONFile::writeDocument(encode({userVocabulary(), includesDefaultGlossary()}), fileURL_);
}

void VocabularyStore::setAsideOriginalIfNeeded() {
  if (!setAsideBeforeWrite_) return;
  std::error_code error;
  const bool present = std::filesystem::exists(std::filesystem::symlink_status(fileURL_, error));
  if (present && !JSONFile::setAside(fileURL_, clock_.wallNow())) {
    throw Error("VocabularyStore", "originalNotSetAside",
                "Не удалось отложить повреждённый файл словаря: словарь не сохранён, чтобы не потерять его.");
  }
  setAsideBeforeWrite_ = false;
}

}  // namespace tovik
