#include "core/text/Vocabulary.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <numeric>
#include <unordered_map>

#include "core/text/VocabularyReplacer.h"
#include "core/unicode/Unicode.h"

namespace tovik {

namespace {

using unicode::UnicodeString;

// Lower-cased and canonically composed: the key of the lower-cased comparison.
std::string lowerKey(const std::string& text) {
  return unicode::toUtf8(unicode::nfc(unicode::lowercased(unicode::fromUtf8(text))));
}

std::string trimmedText(const std::string& text) {
  return unicode::toUtf8(unicode::trimmed(unicode::fromUtf8(text)));
}

}  // namespace

const Vocabulary& Vocabulary::empty() {
  static const Vocabulary value;
  return value;
}

const std::unordered_set<std::string>& Vocabulary::lowercaseOnlyAliases() {
  static const std::unordered_set<std::string> set{"джейсон", "жейсон", "кафка", "бабель",
                                                   "дарт",    "джанго", "котлин"};
  return set;
}

std::vector<std::string> Vocabulary::terms() const {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (const VocabularyEntry& e : entries) out.push_back(e.canonical);
  return out;
}

bool Vocabulary::isTerm(const std::string& word) const {
  const std::string key = lowerKey(word);
  for (const VocabularyEntry& e : entries) {
    if (lowerKey(e.canonical) == key) return true;
  }
  return false;
}

Vocabulary Vocabulary::merging(const Vocabulary& overlay) const {
  // An alias the overlay lists is the overlay's: the receiver's entries give it up, so that
  // the replacer, which lets the earlier entry win an alias claimed twice, applies the
  // overlay's written form wherever the receiver's entry stands. A receiver's alias that is
  // an overlay entry's written form («кубер» of the glossary's Kubernetes, where the user
  // writes «кубер») goes to that entry: the user's own spelling of the word stands.
  std::unordered_set<std::string> claimed;
  std::unordered_map<std::string, std::size_t> spelled;  // normalised written form → overlay entry
  for (std::size_t k = 0; k < overlay.entries.size(); ++k) {
    const VocabularyEntry& incoming = overlay.entries[k];
    for (const std::string& alias : incoming.aliases) claimed.insert(VocabularyReplacer::normalize(alias));
    spelled.emplace(VocabularyReplacer::normalize(incoming.canonical), k);
  }
  std::vector<std::vector<std::string>> taken(overlay.entries.size());
  Vocabulary result = *this;
  for (VocabularyEntry& e : result.entries) {
    std::erase_if(e.aliases, [&](const std::string& alias) {
      const std::string key = VocabularyReplacer::normalize(alias);
      if (claimed.contains(key)) return true;
      const auto writer = spelled.find(key);
      if (writer == spelled.end()) return false;
      taken[writer->second].push_back(alias);
      claimed.insert(key);
      return true;
    });
  }
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < result.entries.size(); ++i) index[lowerKey(result.entries[i].canonical)] = i;
  for (std::size_t k = 0; k < overlay.entries.size(); ++k) {
    VocabularyEntry incoming = overlay.entries[k];
    incoming.aliases.insert(incoming.aliases.end(), taken[k].begin(), taken[k].end());
    const std::string key = lowerKey(incoming.canonical);
    const auto found = index.find(key);
    if (found == index.end()) {
      index[key] = result.entries.size();
      result.entries.push_back(std::move(incoming));
      continue;
    }
    VocabularyEntry& slot = result.entries[found->second];
    VocabularyEntry replacement = std::move(incoming);
    std::unordered_set<std::string> have;
    for (const std::string& alias : replacement.aliases) have.insert(lowerKey(alias));
    for (const std::string& alias : slot.aliases) {
      if (have.insert(lowerKey(alias)).second) replacement.aliases.push_back(alias);
    }
    slot = std::move(replacement);
  }
  for (const std::size_t k : overlay.learningOrder()) result.learnedLast.push_back(overlay.entries[k].id);
  return result;
}

std::optional<VocabularyLearnChange> Vocabulary::learn(const std::string& alias, const std::string& canonical) {
  const std::string newAlias = trimmedText(alias);
  const std::string newCanonical = trimmedText(canonical);
  if (newAlias.empty() || newCanonical.empty()) return std::nullopt;
  const std::string canonicalKey = VocabularyReplacer::normalize(newCanonical);
  // Learning makes the entry the one learned last; where it stood, for the undo.
  auto moveLast = [this](std::size_t i) -> std::optional<std::size_t> {
    if (i + 1 == entries.size()) return std::nullopt;
    std::rotate(entries.begin() + static_cast<std::ptrdiff_t>(i), entries.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                entries.end());
    return i;
  };
  for (std::size_t i = 0; i < entries.size(); ++i) {
    VocabularyEntry& e = entries[i];
    if (VocabularyReplacer::normalize(e.canonical) != canonicalKey) continue;
    const Uuid id = e.id;
    const std::string aliasKey = VocabularyReplacer::normalize(newAlias);
    const bool listed = std::any_of(e.aliases.begin(), e.aliases.end(), [&](const std::string& existing) {
      return VocabularyReplacer::normalize(existing) == aliasKey;
    });
    if (!listed) {
      e.aliases.push_back(newAlias);
      return VocabularyLearnChange::addedAlias(id, newAlias, moveLast(i));
    }
    if (knowsCorrection(newAlias, newCanonical)) return std::nullopt;
    const std::optional<std::size_t> from = moveLast(i);
    if (!from) return std::nullopt;
    return VocabularyLearnChange::movedLast(id, *from);
  }
  VocabularyEntry created{Uuid::random(), newCanonical, {newAlias}};
  entries.push_back(created);
  if (!learnedLast.empty()) learnedLast.push_back(created.id);
  return VocabularyLearnChange::createdEntry(created.id);
}

Vocabulary Vocabulary::learning(const std::string& alias, const std::string& canonical) const {
  Vocabulary copy = *this;
  copy.learn(alias, canonical);
  return copy;
}

void Vocabulary::unlearn(const VocabularyLearnChange& change) {
  if (const auto* created = std::get_if<VocabularyLearnChange::CreatedEntry>(&change.change)) {
    std::erase_if(entries, [&](const VocabularyEntry& e) { return e.id == created->entryID; });
    return;
  }
  const Uuid id = std::visit([](const auto& payload) { return payload.entryID; }, change.change);
  const auto found = std::find_if(entries.begin(), entries.end(), [&](const VocabularyEntry& e) { return e.id == id; });
  if (found == entries.end()) return;
  if (const auto* added = std::get_if<VocabularyLearnChange::AddedAlias>(&change.change)) {
    std::vector<std::string>& aliases = found->aliases;
    for (auto it = aliases.rbegin(); it != aliases.rend(); ++it) {
      if (*it == added->alias) {
        aliases.erase(std::next(it).base());
        break;
      }
    }
  }
  if (!change.movedFrom) return;
  // Back where it stood, as far as the list still reaches.
  const auto to = entries.begin() + static_cast<std::ptrdiff_t>(std::min(*change.movedFrom, entries.size() - 1));
  if (to < found) std::rotate(to, found, found + 1);
  if (to > found) std::rotate(found, found + 1, to + 1);
}

std::vector<std::size_t> Vocabulary::learningOrder() const {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (learnedLast.empty()) return order;
  std::unordered_map<Uuid, std::size_t> rank;  // an id named twice counts where first named
  for (std::size_t k = 0; k < learnedLast.size(); ++k) rank.emplace(learnedLast[k], k + 1);
  auto rankOf = [&](std::size_t i) {
    const auto found = rank.find(entries[i].id);
    return found == rank.end() ? std::size_t{0} : found->second;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rankOf(a) < rankOf(b); });
  return order;
}

std::vector<std::size_t> Vocabulary::aliasWriters() const {
  const std::vector<std::size_t> order = learningOrder();
  std::vector<std::size_t> writer(entries.size());
  std::iota(writer.begin(), writer.end(), std::size_t{0});
  std::unordered_map<std::string, std::vector<std::size_t>> bySpelling;  // normalised written form → entries
  for (const std::size_t j : order) {
    const std::string spelling = VocabularyReplacer::normalize(entries[j].canonical);
    for (const std::string& alias : entries[j].aliases) {
      const std::string key = VocabularyReplacer::normalize(alias);
      if (key == spelling) continue;  // a form of its own written form («iphone» of iPhone)
      const auto earlier = bySpelling.find(key);
      if (earlier == bySpelling.end()) continue;
      for (const std::size_t i : earlier->second) writer[i] = j;
    }
    bySpelling[spelling].push_back(j);
  }
  // Every step leads to an entry learned later, so each chain ends.
  for (auto j = order.rbegin(); j != order.rend(); ++j) writer[*j] = writer[*j] == *j ? *j : writer[writer[*j]];
  return writer;
}

bool Vocabulary::knowsCorrection(const std::string& oldText, const std::string& newText) const {
  // The replacer gives an alias listed twice the writing of the entry learned first, so that
  // entry alone says what the vocabulary makes of `oldText`.
  const std::string aliasKey = VocabularyReplacer::normalize(oldText);
  if (aliasKey.empty()) return false;  // the replacer has no empty alias
  const std::vector<std::size_t> writer = aliasWriters();
  for (const std::size_t i : learningOrder()) {
    for (const std::string& alias : entries[i].aliases) {
      if (VocabularyReplacer::normalize(alias) != aliasKey) continue;
      return VocabularyReplacer::normalize(entries[writer[i]].canonical) == VocabularyReplacer::normalize(newText);
    }
  }
  return false;
}

bool Vocabulary::containsTermToken(const std::string& token) const {
  const std::string key = lowerKey(token);
  for (const VocabularyEntry& e : entries) {
    const std::string term = lowerKey(e.canonical);
    if (term == key) return true;
    if (term.find(' ') == std::string::npos) continue;
    std::size_t start = 0;
    while (start <= term.size()) {
      std::size_t end = term.find(' ', start);
      if (end == std::string::npos) end = term.size();
      if (end > start && term.compare(start, end - start, key) == 0 && end - start == key.size()) return true;
      start = end + 1;
    }
  }
  return false;
}

VocabularyReplacer Vocabulary::makeReplacer() const { return VocabularyReplacer(*this); }

std::string Vocabulary::apply(const std::string& text) const { return makeReplacer().apply(text); }

void to_json(nlohmann::json& j, const VocabularyEntry& entry) {
  j = nlohmann::json{{"id", entry.id.toString()}, {"canonical", entry.canonical}, {"aliases", entry.aliases}};
}

void from_json(const nlohmann::json& j, VocabularyEntry& entry) {
  entry.canonical = j.at("canonical").get<std::string>();
  const auto id = j.find("id");
  if (id == j.end() || id->is_null()) {
    entry.id = Uuid::random();
  } else {
    const auto parsed = Uuid::parse(id->get<std::string>());
    if (!parsed) throw nlohmann::json::type_error::create(302, "\"id\" is not a UUID", &j);
    entry.id = *parsed;
  }
  const auto aliases = j.find("aliases");
  entry.aliases = (aliases == j.end() || aliases->is_null()) ? std::vector<std::string>{}
                                                              : aliases->get<std::vector<std::string>>();
}

void to_json(nlohmann::json& j, const Vocabulary& vocabulary) { j = nlohmann::json{{"entries", vocabulary.entries}}; }

void from_json(const nlohmann::json& j, Vocabulary& vocabulary) {
  vocabulary.entries = j.at("entries").get<std::vector<VocabularyEntry>>();
}

}  // namespace tovik
