/*
 * Keeps an ordered list of written forms with their aliases, and works out which written form an
 * alias ends up as. Learning order and written forms listed as aliases of other entries both bear
 * on that: learningOrder() ranks the entries, aliasTakers() finds direct claims on an entry's
 * aliases, and aliasWriters() follows those claims to their end. learn() edits the list until
 * knowsCorrection() confirms the new fix, and hands back a record from which unlearn() reverses
 * the edit. merging() lays a second vocabulary over this one and records its ids in learnedLast,
 * which learningOrder() reads later. Comparisons use either the replacer's normalised form or the
 * lower-cased key, and the two are not interchangeable.
 */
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
  // Composing makes «й» typed as one code point equal to «и» plus a combining breve. It comes last
  // so that the key is composed whatever sequence lower-casing yields.
  return unicode::toUtf8(unicode::nfc(unicode::lowercased(unicode::fromUtf8(text))));
}

// Used on what learn() stores: case and inner spelling stay as typed, because the written form is
// later put into texts as it stands.
std::string trimmedText(const std::string& text) {
  return unicode::toUtf8(unicode::trimmed(unicode::fromUtf8(text)));
}

}  // namespace

const Vocabulary& Vocabulary::empty() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static const Vocabulary value;
  return value;
}

const std::unordered_set<std::string>& Vocabulary::lowercaseOnlyAliases() {
  // The replacer looks these up by the normalised form of the matched text, so an item added here
  // must already be in that form or it will not be found.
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

// Compares by lowerKey, not by VocabularyReplacer::normalize as learn() does, so the two can
// disagree on whether a word is already a written form.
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
    // emplace keeps the first overlay entry of a written form, so an alias passed on goes to that
    // one when the form occurs twice.
    spelled.emplace(VocabularyReplacer::normalize(incoming.canonical), k);
  }
  // Aliases to hand over, by overlay index. They are gathered first and added in the later loop,
  // since the overlay itself is const.
  std::vector<std::vector<std::string>> taken(overlay.entries.size());
  Vocabulary result = *this;
  for (VocabularyEntry& e : result.entries) {
    std::erase_if(e.aliases, [&](const std::string& alias) {
      const std::string key = VocabularyReplacer::normalize(alias);
      // Claimed aliases are tested before written forms: an alias the overlay already lists is
      // simply dropped here, while one that is just an overlay written form moves to its entry.
      if (claimed.contains(key)) return true;
      const auto writer = spelled.find(key);
      if (writer == spelled.end()) return false;
      taken[writer->second].push_back(alias);
      // Marks the alias as handed over, so a second receiver entry listing it loses it without
      // adding a duplicate to the overlay entry.
      claimed.insert(key);
      return true;
    });
  }
  std::unordered_map<std::string, std::size_t> index;
  // When the receiver holds the same lower-cased form twice, the later index overwrites the
  // earlier, and that later entry is the one an overlay entry replaces.
  for (std::size_t i = 0; i < result.entries.size(); ++i) index[lowerKey(result.entries[i].canonical)] = i;
  for (std::size_t k = 0; k < overlay.entries.size(); ++k) {
    VocabularyEntry incoming = overlay.entries[k];
    incoming.aliases.insert(incoming.aliases.end(), taken[k].begin(), taken[k].end());
    const std::string key = lowerKey(incoming.canonical);
    const auto found = index.find(key);
    if (found == index.end()) {
      // Registered before the push, while size() is still the new entry's index. A later overlay
      // entry with the same key then replaces this one instead of adding another.
      index[key] = result.entries.size();
      result.entries.push_back(std::move(incoming));
      continue;
    }
    VocabularyEntry& slot = result.entries[found->second];
    VocabularyEntry replacement = std::move(incoming);
    std::unordered_set<std::string> have;
    for (const std::string& alias : replacement.aliases) have.insert(lowerKey(alias));
    // The old aliases go behind the overlay's own. insert() reports whether the key is new, which
    // also drops repeats within the old list.
    for (const std::string& alias : slot.aliases) {
      if (have.insert(lowerKey(alias)).second) replacement.aliases.push_back(alias);
    }
    // The slot keeps its position but takes the overlay's id, which is what lets the ids in
    // learnedLast find it.
    slot = std::move(replacement);
  }
  // Appended behind the receiver's own learnedLast, so merging in turn ranks each overlay after
  // the ones before it.
  for (const std::size_t k : overlay.learningOrder()) result.learnedLast.push_back(overlay.entries[k].id);
  return result;
}

std::optional<VocabularyLearnChange> Vocabulary::learn(const std::string& alias, const std::string& canonical) {
  const std::string newAlias = trimmedText(alias);
  const std::string newCanonical = trimmedText(canonical);
  if (newAlias.empty() || newCanonical.empty()) return std::nullopt;
  const std::string canonicalKey = VocabularyReplacer::normalize(newCanonical);
  const std::string aliasKey = VocabularyReplacer::normalize(newAlias);
  std::optional<VocabularyLearnChange> change;
  const auto target = std::find_if(entries.begin(), entries.end(), [&](const VocabularyEntry& e) {
    return VocabularyReplacer::normalize(e.canonical) == canonicalKey;
  });
  // Taken before push_back can invalidate the iterator. When nothing was found it equals the old
  // size, which is exactly where the created entry lands.
  const std::size_t index = static_cast<std::size_t>(target - entries.begin());
  if (target == entries.end()) {
    VocabularyEntry created{Uuid::random(), newCanonical, {newAlias}};
    entries.push_back(created);
    // With an empty learnedLast the list order is the learning order, and the end of the list is
    // already last. Otherwise an unnamed entry would rank before the named ones, so the new id has
    // to be added.
    if (!learnedLast.empty()) learnedLast.push_back(created.id);
    change = VocabularyLearnChange::createdEntry(created.id);
  } else if (aliasIndex(*target, aliasKey) == target->aliases.size()) {
    target->aliases.push_back(newAlias);
    change = VocabularyLearnChange::addedAlias(target->id, newAlias);
  }
  // Each round takes out one alias, so the rounds end.
  std::size_t rounds = 0;
  for (const VocabularyEntry& e : entries) rounds += e.aliases.size();
  // Example: entry Foo lists «x» and the fix is «x» → Bar. Bar is created with «x», but Foo was
  // learned first and still writes it, so one round takes «x» out of Foo and the next check
  // succeeds. The result is a created entry with one removed alias.
  for (; rounds > 0 && !knowsCorrection(newAlias, newCanonical); --rounds) {
    std::optional<VocabularyLearnChange::RemovedAlias> removal = takeOutWhatWritesOtherwise(index, aliasKey);
    if (!removal) break;
    if (change) {
      change->removed.push_back(std::move(*removal));
    } else {
      // The target listed the alias already, so the first removal becomes the main change and
      // later ones go to `removed`. unlearn() relies on this order.
      change = VocabularyLearnChange{std::move(*removal)};
    }
  }
  return change;
}

// Returns the first match, so a list holding the same normalised alias twice needs two removals.
std::size_t Vocabulary::aliasIndex(const VocabularyEntry& entry, const std::string& key) {
  const auto found = std::find_if(entry.aliases.begin(), entry.aliases.end(), [&](const std::string& alias) {
    return VocabularyReplacer::normalize(alias) == key;
  });
  return static_cast<std::size_t>(found - entry.aliases.begin());
}

std::optional<VocabularyLearnChange::RemovedAlias> Vocabulary::takeOutWhatWritesOtherwise(std::size_t target,
                                                                                         const std::string& key) {
  // The entry that writes the alias is the first learned that lists it; when that is the
  // target, the target's aliases are taken by an entry that lists its written form.
  std::optional<std::size_t> writer;
  for (const std::size_t i : learningOrder()) {
    if (aliasIndex(entries[i], key) < entries[i].aliases.size()) {
      writer = i;
      break;
    }
  }
  if (!writer) return std::nullopt;
  std::string listed = key;
  if (*writer == target) {
    // Only the direct claim matters, even in a longer chain: without it the target writes its own
    // aliases. Example: «k8s» belongs to Кубер while Kubernetes lists «кубер»; taking «кубер» out
    // of Kubernetes makes «k8s» come out as Кубер.
    const std::size_t taker = aliasTakers()[target];
    if (taker == entries.size()) return std::nullopt;
    writer = taker;
    listed = VocabularyReplacer::normalize(entries[target].canonical);
  }
  VocabularyEntry& from = entries[*writer];
  const std::size_t at = aliasIndex(from, listed);
  if (at == from.aliases.size()) return std::nullopt;
  VocabularyLearnChange::RemovedAlias removal{from.id, from.aliases[at], at};
  from.aliases.erase(from.aliases.begin() + static_cast<std::ptrdiff_t>(at));
  return removal;
}

Vocabulary Vocabulary::learning(const std::string& alias, const std::string& canonical) const {
  Vocabulary copy = *this;
  copy.learn(alias, canonical);
  return copy;
}

void Vocabulary::unlearn(const VocabularyLearnChange& change) {
  const auto entryWith = [this](const Uuid& id) {
    return std::find_if(entries.begin(), entries.end(), [&](const VocabularyEntry& e) { return e.id == id; });
  };
  // Back where it stood, as far as the entry's list still reaches.
  const auto restore = [&](const VocabularyLearnChange::RemovedAlias& removal) {
    const auto found = entryWith(removal.entryID);
    if (found == entries.end()) return;
    std::vector<std::string>& aliases = found->aliases;
    aliases.insert(aliases.begin() + static_cast<std::ptrdiff_t>(std::min(removal.at, aliases.size())), removal.alias);
  };
  // Undone backwards, since each position was recorded after the earlier removals. From [a, b, c],
  // taking out a and then b records 0 twice; putting back b at 0 and then a at 0 gives [a, b, c]
  // again. A removal held in `change` came first, so it is restored last.
  for (auto removal = change.removed.rbegin(); removal != change.removed.rend(); ++removal) restore(*removal);
  if (const auto* removal = std::get_if<VocabularyLearnChange::RemovedAlias>(&change.change)) {
    restore(*removal);
  } else if (const auto* created = std::get_if<VocabularyLearnChange::CreatedEntry>(&change.change)) {
    std::erase_if(entries, [&](const VocabularyEntry& e) { return e.id == created->entryID; });
  } else if (const auto* added = std::get_if<VocabularyLearnChange::AddedAlias>(&change.change)) {
    const auto found = entryWith(added->entryID);
    if (found == entries.end()) return;
    std::vector<std::string>& aliases = found->aliases;
    // learn() appends, so the search runs from the back and spares an equal alias further up.
    const auto last = std::find(aliases.rbegin(), aliases.rend(), added->alias);
    // A reverse iterator's base() points one past its element, hence the step before converting.
    if (last != aliases.rend()) aliases.erase(std::next(last).base());
  }
}

std::vector<std::size_t> Vocabulary::learningOrder() const {
  std::vector<std::size_t> order(entries.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  if (learnedLast.empty()) return order;
  std::unordered_map<Uuid, std::size_t> rank;  // an id named twice counts where first named
  for (std::size_t k = 0; k < learnedLast.size(); ++k) rank.emplace(learnedLast[k], k + 1);
  // Unnamed entries share rank 0 and the stable sort keeps them in list order. With entries A, B,
  // C and learnedLast C, A the ranks are 2, 0, 1, giving the order B, C, A.
  auto rankOf = [&](std::size_t i) {
    const auto found = rank.find(entries[i].id);
    return found == rank.end() ? std::size_t{0} : found->second;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rankOf(a) < rankOf(b); });
  return order;
}

std::vector<std::size_t> Vocabulary::aliasTakers() const {
  const std::size_t none = entries.size();
  const std::vector<std::size_t> order = learningOrder();
  std::vector<std::string> spelling(entries.size());
  std::unordered_map<std::string, std::vector<std::size_t>> bySpelling;  // normalised written form → entries
  for (std::size_t i = 0; i < entries.size(); ++i) {
    spelling[i] = VocabularyReplacer::normalize(entries[i].canonical);
    bySpelling[spelling[i]].push_back(i);
  }
  // In the order of learning, so that of several entries the one learned last takes them.
  std::vector<std::size_t> taker(entries.size(), none);
  for (const std::size_t j : order) {
    for (const std::string& alias : entries[j].aliases) {
      const std::string key = VocabularyReplacer::normalize(alias);
      // Without this an entry would become its own taker, a circle of one.
      if (key == spelling[j]) continue;  // a form of its own written form («iphone» of iPhone)
      const auto taken = bySpelling.find(key);
      if (taken == bySpelling.end()) continue;
      for (const std::size_t i : taken->second) taker[i] = j;
    }
  }
  // A circle of claims: the one made by the entry learned first gives way.
  std::vector<std::size_t> rank(entries.size());
  for (std::size_t k = 0; k < order.size(); ++k) rank[order[k]] = k;
  enum : char { unseen, onPath, settled };
  std::vector<char> state(entries.size(), unseen);
  for (std::size_t start = 0; start < entries.size(); ++start) {
    std::vector<std::size_t> path;
    std::size_t at = start;
    // Each entry has at most one taker, so this walk is a single path that ends at an untaken
    // entry, at one settled by an earlier walk, or back on itself.
    while (at != none && state[at] == unseen) {
      state[at] = onPath;
      path.push_back(at);
      at = taker[at];
    }
    if (at != none && state[at] == onPath) {
      std::size_t weakest = at;
      // Goes once round the circle comparing the claimants, taker[i], not the claimed entries.
      // Example: A, learned first, lists B's form and B lists A's. A's claim on B is dropped, so
      // A's aliases are written as B.
      for (std::size_t i = taker[at]; i != at; i = taker[i]) {
        if (rank[taker[i]] < rank[taker[weakest]]) weakest = i;
      }
      taker[weakest] = none;
    }
    // Settling the path keeps a later walk that runs into it from mistaking it for a circle.
    for (const std::size_t i : path) state[i] = settled;
  }
  return taker;
}

std::vector<std::size_t> Vocabulary::aliasWriters() const {
  const std::vector<std::size_t> taker = aliasTakers();
  const std::size_t none = entries.size();
  std::vector<std::size_t> writer(entries.size(), none);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::vector<std::size_t> chain;
    std::size_t at = i;
    // Ends because aliasTakers() has broken every circle. It also stops at an entry whose writer
    // is known, so chains are not walked again: takers 1, 2, none give writer 2 for all three
    // entries.
    while (writer[at] == none && taker[at] != none) {
      chain.push_back(at);
      at = taker[at];
    }
    const std::size_t end = writer[at] == none ? at : writer[at];
    writer[at] = end;
    for (const std::size_t k : chain) writer[k] = end;
  }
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
      // Returns at the first listing even when the answer is false, since entries learned later
      // have no say in this alias.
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
      // Requiring end > start skips the empty pieces that doubled spaces leave. For "visual studio
      // code" the pieces tried are "visual", "studio" and "code"; "studio code" is not matched.
      if (end > start && term.compare(start, end - start, key) == 0 && end - start == key.size()) return true;
      start = end + 1;
    }
  }
  return false;
}

// The replacer works out its tables when constructed, so one made before a learn(), unlearn() or
// edit of `entries` keeps the old behaviour.
VocabularyReplacer Vocabulary::makeReplacer() const { return VocabularyReplacer(*this); }

std::string Vocabulary::apply(const std::string& text) const { return makeReplacer().apply(text); }

void to_json(nlohmann::json& j, const VocabularyEntry& entry) {
  j = nlohmann::json{{"id", entry.id.toString()}, {"canonical", entry.canonical}, {"aliases", entry.aliases}};
}

void from_json(const nlohmann::json& j, VocabularyEntry& entry) {
  entry.canonical = j.at("canonical").get<std::string>();
  const auto id = j.find("id");
  if (id == j.end() || id->is_null()) {
    // An entry without an id gets a new one at each reading, so such ids cannot be relied on
    // between loads.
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

// learnedLast is not written, so a merged vocabulary read into a fresh object counts its list
// order as its learning order.
void to_json(nlohmann::json& j, const Vocabulary& vocabulary) { j = nlohmann::json{{"entries", vocabulary.entries}}; }

void from_json(const nlohmann::json& j, Vocabulary& vocabulary) {
  vocabulary.entries = j.at("entries").get<std::vector<VocabularyEntry>>();
}

}  // namespace tovik
