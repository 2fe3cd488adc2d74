#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <unordered_set>

#include "core/async/Clock.h"
#include "core/async/Observable.h"
#include "core/support/StoredDocument.h"
#include "core/text/Vocabulary.h"

namespace tovik {

// The owner of the user's own vocabulary, of the switch that lets the built-in glossary join
// it, and of "vocabulary.json" in a folder its owner picks. Lives on the main executor; the
// file is read at construction and written only by save().
//
// The file is read entry by entry: an entry that cannot be read is left out and the others
// kept. A document that is not an object, or lacks "entries" or "includesDefaultGlossary",
// starts the store empty with the glossary on. In both cases the original is moved aside
// before the first save writes over it, so nothing the user wrote is silently destroyed.
// A file that cannot be read at all (descriptors, permissions, an odd file at its name) stays
// where it is: the store starts empty, save() refuses to write over it, and once it reads,
// the entries this run added, edited or removed and the switch, if this run set it, are
// applied to the file's (JSONFile::StoredDocument).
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
  // A document read whole; see the class comment.
  static Decoded decode(const nlohmann::json& document);
  static nlohmann::json encode(const Snapshot& snapshot);

  // The clock only stamps the name of an unreadable original that is set aside. `log` gets
  // the one line about a file that cannot be read.
  VocabularyStore(const Path& directory, Vocabulary builtIn, const Clock& clock,
                  JSONFile::Log log = JSONFile::errorLog());
  VocabularyStore(const VocabularyStore&) = delete;
  VocabularyStore& operator=(const VocabularyStore&) = delete;

  const Vocabulary& userVocabulary() const { return userVocabulary_.get(); }
  // Assigning the current value notifies nobody.
  void setUserVocabulary(Vocabulary vocabulary);
  [[nodiscard]] Subscription observeUserVocabulary(std::function<void(const Vocabulary&)> observer) {
    return userVocabulary_.subscribe(std::move(observer));
  }

  bool includesDefaultGlossary() const { return includesDefaultGlossary_.get(); }
  void setIncludesDefaultGlossary(bool value);
  [[nodiscard]] Subscription observeIncludesDefaultGlossary(std::function<void(const bool&)> observer) {
    return includesDefaultGlossary_.subscribe(std::move(observer));
  }

  const Path& fileURL() const { return fileURL_; }

  // The glossary with the user's entries merged in while the switch is on, else the user's
  // entries alone. An alias the user lists is the user's even where the glossary lists it
  // too. Computed on every call.
  Vocabulary effectiveVocabulary() const;

  // The edits notify observers of the user's vocabulary once per call, changed or not; none
  // writes the file.
  // Appends without looking for an equal id or written form.
  void add(const VocabularyEntry& entry);
  // Replaces the first entry with the same id, or appends when none has it.
  void update(const VocabularyEntry& entry);
  // Removes every entry with the id.
  void remove(const Uuid& id);
  // Learns the fix only where the vocabulary in force then makes it (see Vocabulary::learn).
  std::optional<VocabularyLearnChange> learn(const std::string& alias, const std::string& canonical);
  void unlearn(const VocabularyLearnChange& change);

  // Writes the switch and the user's entries. Throws the writer's error, or a VocabularyStore
  // error when the file still cannot be read ("fileUnreadable") or an unreadable original
  // could not be moved aside ("originalNotSetAside"); the file stays as it was and memory
  // keeps the edits (a file read at last has had them applied, see the class comment).
  void save();

 private:
  void edit(const std::function<void(Vocabulary&)>& change);
  // The effective vocabulary with this list as the user's.
  Vocabulary effectiveWith(const Vocabulary& user) const;
  // Assigns the list; true when it changed.
  bool assign(Vocabulary next);
  // Applies this run's edits to the document of a file read late.
  void mergeFound(const nlohmann::json& document);

  const Path fileURL_;
  const Vocabulary builtIn_;
  Observable<Vocabulary> userVocabulary_;
  Observable<bool> includesDefaultGlossary_{true};
  JSONFile::StoredDocument document_;
  // While the file is unread: the ids this run removed, and whether it set the switch.
  std::unordered_set<Uuid> removedUnread_;
  bool switchSetUnread_ = false;
};

}  // namespace tovik
