#include "core/text/VocabularyStore.h"

#include <nlohmann/json.hpp>

#include "core/error/Error.h"
#include "core/support/JSONFile.h"

namespace tovik {

namespace {

struct Loaded {
  Vocabulary entries;
  bool includesDefaultGlossary = true;
  bool unreadable = false;  // something in the file was left out or the whole file ignored
};

Loaded decode(const JSONFile::Document& document) {
  Loaded loaded;
  if (document.status == JSONFile::ReadStatus::missing) return loaded;
  loaded.unreadable = true;
  if (document.status != JSONFile::ReadStatus::ok || !document.value.is_object()) return loaded;
  const auto entries = document.value.find("entries");
  const auto glossary = document.value.find("includesDefaultGlossary");
  if (entries == document.value.end() || !entries->is_array() || glossary == document.value.end() ||
      !glossary->is_boolean()) {
    return loaded;
  }
  loaded.unreadable = false;
  loaded.includesDefaultGlossary = glossary->get<bool>();
  for (const nlohmann::json& element : *entries) {
    try {
      loaded.entries.entries.push_back(element.get<VocabularyEntry>());
    } catch (const std::exception&) {
      loaded.unreadable = true;
    }
  }
  return loaded;
}

}  // namespace

VocabularyStore::VocabularyStore(const Path& directory, Vocabulary builtIn, const Clock& clock)
    : clock_(clock), fileURL_(directory / fileName), builtIn_(std::move(builtIn)) {
  Loaded loaded = decode(JSONFile::readDocument(fileURL_));
  userVocabulary_.set(std::move(loaded.entries));
  includesDefaultGlossary_.set(loaded.includesDefaultGlossary);
  setAsideBeforeWrite_ = loaded.unreadable;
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
  nlohmann::json snapshot = {{"entries", userVocabulary().entries},
                             {"includesDefaultGlossary", includesDefaultGlossary()}};
  JSONFile::writeDocument(snapshot, fileURL_);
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
