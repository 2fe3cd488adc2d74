#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "core/async/Clock.h"
#include "core/async/Observable.h"
#include "core/support/JSONFile.h"
#include "core/text/Vocabulary.h"

namespace tovik {

// The owner of the user's own vocabulary, of the switch that lets the built-in glossary join
// it, and of "vocabulary.json" in a folder its owner picks. Lives on the main executor; the
// file is read once, at construction, and written only by save().
//
// The file is read entry by entry: an entry that cannot be read is left out and the others
// kept. A document that is not an object, or lacks "entries" or "includesDefaultGlossary",
// starts the store empty with the glossary on. In both cases the original is moved aside
// before the first save writes over it, so nothing the user wrote is silently destroyed.
class VocabularyStore {
 public:
  using Path = std::filesystem::path;

  static constexpr const char* fileName = "vocabulary.json";

  // What "vocabulary.json" holds.
  struct Snapshot {
    Vocabulary userVocabulary;
    bool includesDefaultGlossary = true;
    bool operator==(const Snapshot&) const = default;
  };
  struct Decoded {
    Snapshot snapshot;
    bool damaged = false;  // an entry was left out, or the whole document could not be used
  };
  // Missing gives the empty state, undamaged; see the class comment for the rest.
  static Decoded decode(const JSONFile::Document& document);
  static nlohmann::json encode(const Snapshot& snapshot);

  // The clock only stamps the name of an unreadable original that is set aside.
  VocabularyStore(const Path& directory, Vocabulary builtIn, const Clock& clock);
  VocabularyStore(const VocabularyStore&) = delete;
  VocabularyStore& operator=(const VocabularyStore&) = delete;

  const Vocabulary& userVocabulary() const { return userVocabulary_.get(); }
  // Assigning the current value notifies nobody.
  void setUserVocabulary(Vocabulary vocabulary) { userVocabulary_.set(std::move(vocabulary)); }
  [[nodiscard]] Subscription observeUserVocabulary(std::function<void(const Vocabulary&)> observer) {
    return userVocabulary_.subscribe(std::move(observer));
  }

  bool includesDefaultGlossary() const { return includesDefaultGlossary_.get(); }
  void setIncludesDefaultGlossary(bool value) { includesDefaultGlossary_.set(value); }
  [[nodiscard]] Subscription observeIncludesDefaultGlossary(std::function<void(const bool&)> observer) {
    return includesDefaultGlossary_.subscribe(std::move(observer));
  }

  const Path& fileURL() const { return fileURL_; }

  // The glossary with the user's entries merged in while the switch is on, else the user's
  // entries alone. Computed on every call.
  Vocabulary effectiveVocabulary() const;

  // The edits notify observers of the user's vocabulary once per call, changed or not; none
  // writes the file.
  // Appends without looking for an equal id or written form.
  void add(const VocabularyEntry& entry);
  // Replaces the first entry with the same id, or appends when none has it.
  void update(const VocabularyEntry& entry);
  // Removes every entry with the id.
  void remove(const Uuid& id);
  std::optional<VocabularyLearnChange> learn(const std::string& alias, const std::string& canonical);
  void unlearn(const VocabularyLearnChange& change);

  // Writes the switch and the user's entries. Throws the writer's error, or a VocabularyStore
  // error when an unreadable original could not be moved aside; memory and the previous file
  // stay as they were.
  void save();

 private:
  void edit(const std::function<void(Vocabulary&)>& change);
  void setAsideOriginalIfNeeded();

  const Clock& clock_;
  const Path fileURL_;
  const Vocabulary builtIn_;
  Observable<Vocabulary> userVocabulary_;
  Observable<bool> includesDefaultGlossary_{true};
  bool setAsideBeforeWrite_ = false;
};

}  // namespace tovik
