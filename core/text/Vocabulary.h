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
  // The entry already listed the alias, but another one learned later wrote it.
  struct MovedLast {
    Uuid entryID;
    bool operator==(const MovedLast&) const = default;
  };
  std::variant<AddedAlias, CreatedEntry, MovedLast> change;
  // Where the entry stood before the change made it the one learned last (the list's last);
  // none when it stood there already.
  std::optional<std::size_t> movedFrom{};

  static VocabularyLearnChange addedAlias(Uuid id, std::string alias, std::optional<std::size_t> from = std::nullopt) {
    return {AddedAlias{id, std::move(alias)}, from};
  }
  static VocabularyLearnChange createdEntry(Uuid id) { return {CreatedEntry{id}}; }
  static VocabularyLearnChange movedLast(Uuid id, std::size_t from) { return {MovedLast{id}, from}; }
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
  // Records `alias` for the written form `canonical`; absent when nothing changed. The entry
  // that gets the alias becomes the one learned last (the list's last: a list learned in
  // order); one that lists it already does when another entry learned later writes it, so
  // the user's latest fix wins.
  std::optional<VocabularyLearnChange> learn(const std::string& alias, const std::string& canonical);
  Vocabulary learning(const std::string& alias, const std::string& canonical) const;
  // Reverts one change made by learn(), the entry's place in the list included.
  void unlearn(const VocabularyLearnChange& change);
  // Entry indexes in the order the entries were learned: the list's order, except that the
  // entries named in `learnedLast` come after all others, in its order.
  std::vector<std::size_t> learningOrder() const;
  // For each entry, the entry whose written form its aliases are written as: itself, unless an
  // entry learned later lists its written form as an alias (a fix learned of the word it
  // writes, Кубер ← «Kubernetes»), which then takes its aliases too, and so on. The fix learned
  // last wins, wherever the entries stand in the list, and no two entries take each other's.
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
    std::visit(
        [&h](const auto& payload) {
          h ^= std::hash<tovik::Uuid>{}(payload.entryID) + 0x9E3779B9 + (h << 6) + (h >> 2);
          if constexpr (requires { payload.alias; }) {
            h ^= std::hash<std::string>{}(payload.alias) + 0x9E3779B9 + (h << 6) + (h >> 2);
          }
        },
        c.change);
    if (c.movedFrom) h ^= std::hash<std::size_t>{}(*c.movedFrom) + 0x9E3779B9 + (h << 6) + (h >> 2);
    return h;
  }
};
