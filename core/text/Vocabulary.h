#pragma once

// The user's terms and the spoken or misrecognised forms (aliases) that stand for them.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/support/Uuid.h"

namespace tovik {

class VocabularyReplacer;

struct VocabularyEntry {
  Uuid id;
  std::string canonical;             // the written form that replaces an alias
  std::vector<std::string> aliases;  // in the order they were added

  bool operator==(const VocabularyEntry&) const = default;
};

// What one learned correction changed, kept so that it can be undone.
struct VocabularyLearnChange {
  struct AddedAlias {
    Uuid entryID;
    std::string alias;
    bool operator==(const AddedAlias&) const = default;
  };
  struct CreatedEntry {
    Uuid entryID;
    bool operator==(const CreatedEntry&) const = default;
  };
  // An alias taken out of an entry that would otherwise write the fixed form its own way; `at`
  // is where it stood among that entry's aliases.
  struct RemovedAlias {
    Uuid entryID;
    std::string alias;
    std::size_t at = 0;
    bool operator==(const RemovedAlias&) const = default;
  };
  // The fix's own change; a removal when its entry listed the alias already and only another
  // entry's alias stood in its way.
  std::variant<AddedAlias, CreatedEntry, RemovedAlias> change;
  // Further aliases taken out with it, in the order they were, each undone with the fix.
  std::vector<RemovedAlias> removed{};

  static VocabularyLearnChange addedAlias(Uuid id, std::string alias) { return {AddedAlias{id, std::move(alias)}}; }
  static VocabularyLearnChange createdEntry(Uuid id) { return {CreatedEntry{id}}; }
  static VocabularyLearnChange removedAlias(Uuid id, std::string alias, std::size_t at) {
    return {RemovedAlias{id, std::move(alias), at}};
  }
  bool operator==(const VocabularyLearnChange&) const = default;
};

struct Vocabulary {
  std::vector<VocabularyEntry> entries;
  // Ids of entries learned after all others, earliest first, where the list's order is not the
  // order of learning: merging() puts an overlay entry in the place of the receiver's entry of
  // the same written form, but the overlay (the user's list) was learned after the receiver
  // (the glossary), in its own order. Empty for a list in the order it was learned.
  std::vector<Uuid> learnedLast{};

  static const Vocabulary& empty();
  // The built-in developer glossary: 280 programming, tooling and product terms with the
  // Russian spoken forms that stand for them. Built once (safe under racing first calls),
  // then shared; ids are stable across launches.
  static const Vocabulary& defaultDeveloperGlossary();
  // The seven aliases the replacer leaves alone when the matched text starts with a capital
  // (a name rather than the term).
  static const std::unordered_set<std::string>& lowercaseOnlyAliases();

  // The written form of every entry, in order, duplicates included.
  std::vector<std::string> terms() const;
  // Some entry's written form equals the word, both lower-cased.
  bool isTerm(const std::string& word) const;
  // The receiver with `overlay` merged in; an overlay entry takes the place of the entry with
  // the same lower-cased written form and inherits the aliases it lacks. An alias that an
  // overlay entry lists (compared as the replacer compares) is taken from the receiver's
  // entries, so the overlay's written form applies wherever the two meet; a receiver's alias
  // that is an overlay entry's written form goes to that entry, so the overlay's own spelling
  // of a word stands. The overlay's entries count as learned after the receiver's.
  Vocabulary merging(const Vocabulary& overlay) const;
  // Records `alias` for the written form `canonical` (appended to the first entry of that
  // written form, or a new entry at the end); absent when nothing changed. The user's latest
  // fix wins: where another entry would still write the alias its own way (it lists the alias
  // first, or takes the entry's aliases by listing its written form), that entry's alias is
  // taken out, and nothing else changes; no entry moves.
  std::optional<VocabularyLearnChange> learn(const std::string& alias, const std::string& canonical);
  Vocabulary learning(const std::string& alias, const std::string& canonical) const;
  // Reverts one change made by learn(), the aliases it took out included.
  void unlearn(const VocabularyLearnChange& change);
  // Entry indexes in the order the entries were learned: the list's order, except that the
  // entries named in `learnedLast` come after all others, in its order.
  std::vector<std::size_t> learningOrder() const;
  // For each entry, the entry whose written form its aliases are written as: itself, unless
  // another entry lists its written form as an alias (a fix learned of the word it writes,
  // Кубер ← «Kubernetes»), which then takes its aliases too, and so on. Of several entries that
  // list it, the one learned last takes them; of entries that would take one another's round a
  // circle, the one learned first gives up its claim.
  std::vector<std::size_t> aliasWriters() const;
  // The vocabulary already turns `oldText` into `newText`: the first entry learned that lists
  // the alias `oldText` is written as `newText` (both compared in normalised form).
  bool knowsCorrection(const std::string& oldText, const std::string& newText) const;
  // Whether a token names a term or one word of a multi-word term (lower-cased comparison).
  bool containsTermToken(const std::string& token) const;

  VocabularyReplacer makeReplacer() const;
  // Builds a replacer for this one call; callers that apply often keep a replacer instead.
  std::string apply(const std::string& text) const;

  bool operator==(const Vocabulary&) const = default;

 private:
  // For each entry, the entry that takes its aliases directly (see aliasWriters), or
  // entries.size() for none.
  std::vector<std::size_t> aliasTakers() const;
  // Where an alias of that normalised form stands in the entry's list; its size when absent.
  static std::size_t aliasIndex(const VocabularyEntry& entry, const std::string& key);
  // Takes out the one alias that makes the vocabulary write the alias `key`, now listed by
  // entry `target`, otherwise than as the target's written form; none when none does.
  std::optional<VocabularyLearnChange::RemovedAlias> takeOutWhatWritesOtherwise(std::size_t target,
                                                                                const std::string& key);
};

// JSON forms: {"id", "canonical", "aliases"} and {"entries"}. Reading throws
// nlohmann::json::exception on a malformed document.
void to_json(nlohmann::json& j, const VocabularyEntry& entry);
void from_json(const nlohmann::json& j, VocabularyEntry& entry);
void to_json(nlohmann::json& j, const Vocabulary& vocabulary);
void from_json(const nlohmann::json& j, Vocabulary& vocabulary);

}  // namespace tovik

template <>
struct std::hash<tovik::VocabularyLearnChange> {
  std::size_t operator()(const tovik::VocabularyLearnChange& c) const noexcept {
    const std::size_t index = c.change.index();
    std::size_t h = index * 0x9E3779B97F4A7C15ull;
    const auto mix = [&h](const auto& payload) {
      h ^= std::hash<tovik::Uuid>{}(payload.entryID) + 0x9E3779B9 + (h << 6) + (h >> 2);
      if constexpr (requires { payload.alias; }) {
        h ^= std::hash<std::string>{}(payload.alias) + 0x9E3779B9 + (h << 6) + (h >> 2);
      }
    };
    std::visit(mix, c.change);
    for (const auto& removal : c.removed) mix(removal);
    return h;
  }
};
