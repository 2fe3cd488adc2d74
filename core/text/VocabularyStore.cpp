#include "core/text/VocabularyStore.h"

#include <nlohmann/json.hpp>

#include <utility>

#include "core/error/Error.h"

namespace tovik {

VocabularyStore::Decoded VocabularyStore::decode(const nlohmann::json& document) {
  Decoded decoded;
  decoded.damaged = true;
  if (!document.is_object()) return decoded;
  const auto entries = document.find("entries");
  const auto glossary = document.find("includesDefaultGlossary");
  if (entries == document.end() || !entries->is_array() || glossary == document.end() || !glossary->is_boolean()) {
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

VocabularyStore::VocabularyStore(const Path& directory, Vocabulary builtIn, const Clock& clock, JSONFile::Log log)
    : fileURL_(directory / fileName), builtIn_(std::move(builtIn)), document_(fileURL_, clock, std::move(log)) {
  if (std::optional<nlohmann::json> document = document_.load()) {
    Decoded decoded = decode(*document);
    if (decoded.damaged) document_.setAsideBeforeWrite();
    userVocabulary_.set(std::move(decoded.snapshot.userVocabulary));
    includesDefaultGlossary_.set(decoded.snapshot.includesDefaultGlossary);
  }
}

Vocabulary VocabularyStore::effectiveVocabulary() const { return effectiveWith(userVocabulary()); }

Vocabulary VocabularyStore::effectiveWith(const Vocabulary& user) const {
  return includesDefaultGlossary() ? builtIn_.merging(user) : user;
}

void VocabularyStore::setUserVocabulary(Vocabulary vocabulary) { assign(std::move(vocabulary)); }

void VocabularyStore::setIncludesDefaultGlossary(bool value) {
  if (!document_.isSettled()) switchSetUnread_ = true;
  includesDefaultGlossary_.set(value);
}

bool VocabularyStore::assign(Vocabulary next) {
  if (!document_.isSettled()) {
    // Every list, whole assignments included, is an edit of the previous one: what it drops
    // is removed from the file once the file reads.
    for (const VocabularyEntry& entry : userVocabulary().entries) removedUnread_.insert(entry.id);
    for (const VocabularyEntry& entry : next.entries) removedUnread_.erase(entry.id);
  }
  return userVocabulary_.set(std::move(next));
}

void VocabularyStore::edit(const std::function<void(Vocabulary&)>& change) {
  Vocabulary next = userVocabulary();
  change(next);
  if (!assign(std::move(next))) userVocabulary_.notify();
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
  // Also an id this run never held: the caller may know it from elsewhere.
  if (!document_.isSettled()) removedUnread_.insert(id);
  edit([&](Vocabulary& v) { std::erase_if(v.entries, [&](const VocabularyEntry& e) { return e.id == id; }); });
}

std::optional<VocabularyLearnChange> VocabularyStore::learn(const std::string& alias, const std::string& canonical) {
  std::optional<VocabularyLearnChange> result;
  edit([&](Vocabulary& v) {
    Vocabulary next = v;
    result = next.learn(alias, canonical);
    // A fix the vocabulary in force would still not make changes nothing: no dictation would
    // show it, and nobody is told it was learned.
    if (result && !effectiveWith(next).knowsCorrection(alias, canonical)) result.reset();
    if (result) v = std::move(next);
  });
  return result;
}

void VocabularyStore::unlearn(const VocabularyLearnChange& change) {
  edit([&](Vocabulary& v) { v.unlearn(change); });
}

void VocabularyStore::mergeFound(const nlohmann::json& document) {
  Decoded found = decode(document);
  if (found.damaged) document_.setAsideBeforeWrite();
  // The store started empty, so everything it holds is this run's: an entry whose id the file
  // has takes the place of the file's (all of them, at the first one's position), the others
  // follow the file's entries in this run's order. Ids stay as they are, so a learned entry
  // can still be unlearned.
  const std::vector<VocabularyEntry>& mine = userVocabulary().entries;
  std::unordered_set<Uuid> mineIDs;
  for (const VocabularyEntry& entry : mine) mineIDs.insert(entry.id);
  Vocabulary merged;
  std::unordered_set<Uuid> placed;
  auto place = [&](const Uuid& id) {
    if (!placed.insert(id).second) return;
    for (const VocabularyEntry& entry : mine) {
      if (entry.id == id) merged.entries.push_back(entry);
    }
  };
  for (const VocabularyEntry& entry : found.snapshot.userVocabulary.entries) {
    if (mineIDs.contains(entry.id)) {
      place(entry.id);
    } else if (!removedUnread_.contains(entry.id)) {
      merged.entries.push_back(entry);
    }
  }
  for (const VocabularyEntry& entry : mine) place(entry.id);
  removedUnread_.clear();
  if (!std::exchange(switchSetUnread_, false)) includesDefaultGlossary_.set(found.snapshot.includesDefaultGlossary);
  userVocabulary_.set(std::move(merged));
}

void VocabularyStore::save() {
  if (document_.prepareWrite([this](const nlohmann::json& found) { mergeFound(found); })) {
    if (!document_.isSettled()) {
      throw Error("VocabularyStore", "fileUnreadable",
                  "Не удалось прочитать файл словаря: словарь не сохранён, чтобы не затереть файл; изменения "
                  "остаются в памяти.");
    }
    throw Error("VocabularyStore", "originalNotSetAside",
                "Не удалось отложить повреждённый файл словаря: словарь не сохранён, чтобы не потерять его.");
  }
  if (JSONFile::SaveFailure failure = document_.write(encode({userVocabulary(), includesDefaultGlossary()}))) {
    throw *failure;
  }
}

}  // namespace tovik
