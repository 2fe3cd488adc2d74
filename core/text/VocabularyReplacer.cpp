#include "core/text/VocabularyReplacer.h"

#include <unicode/uchar.h>
#include <unicode/uniset.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

#include "core/unicode/Unicode.h"

namespace tovik {

namespace {

using unicode::UnicodeString;

struct AliasRecord {
  UnicodeString key;
  UnicodeString pattern;
  std::string canonical;
  std::int32_t length = 0;  // of the key, in characters
};

// The boundary sets are taken case-sensitively: closing them over case, as the case-insensitive
// option would on every compile, adds no code point (a test holds this) and costs a
// millisecond each time.
const UnicodeString kBefore(u"(?-i:(?<![\\p{L}\\p{M}\\p{N}_]))(?:");
const UnicodeString kAfter(u")(?-i:(?![\\p{L}\\p{M}\\p{N}_]))");

// The single case folding of a scalar, or -1 when its full folding is longer (ß → ss), where
// a match may start in the middle of what the scalar stands for.
UChar32 singleFolding(UChar32 c) {
  UChar buffer[8];
  const UChar source[2] = {static_cast<UChar>(U16_LEAD(c)), static_cast<UChar>(U16_TRAIL(c))};
  UChar bmp[1] = {static_cast<UChar>(c)};
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t length = U_IS_BMP(c) ? u_strFoldCase(buffer, 8, bmp, 1, U_FOLD_CASE_DEFAULT, &status)
                                          : u_strFoldCase(buffer, 8, source, 2, U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status) || length == 0 || length > 2) return -1;
  UChar32 folded;
  std::int32_t i = 0;
  U16_NEXT(buffer, i, length, folded);
  return i == length ? folded : -1;
}

}  // namespace

// Case-insensitive matching of the whole alternation tries every alias at every word start.
// An alias can only match where the text's first scalar folds to the alias's first scalar, so
// the aliases are also compiled in groups by that folding, each group keeping the global
// order; at a position only its group is tried, which gives the same match as the whole
// alternation. Text scalars that fold to several go through the whole alternation, and so
// does every text when an alias's first scalar folds to several.
struct VocabularyReplacer::FirstLetterIndex {
  std::unordered_map<UChar32, std::shared_ptr<const RegexBox>> groups;
};

namespace {

// What the look-behind refuses.
const icu::UnicodeSet& wordCharacters() {
  static const icu::UnicodeSet* set = [] {
    UErrorCode status = U_ZERO_ERROR;
    auto* made = new icu::UnicodeSet(UnicodeString(u"[\\p{L}\\p{M}\\p{N}_]"), status);
    if (U_FAILURE(status)) std::abort();  // a constant pattern
    made->freeze();
    return made;
  }();
  return *set;
}

}  // namespace

UnicodeString VocabularyReplacer::normalize(const UnicodeString& text) {
  return unicode::joined(unicode::words(unicode::folded(text)), UnicodeString(u" "));
}

std::string VocabularyReplacer::normalize(const std::string& text) {
  return unicode::toUtf8(normalize(unicode::fromUtf8(text)));
}

VocabularyReplacer::VocabularyReplacer(const Vocabulary& vocabulary) {
  std::vector<AliasRecord> records;
  const std::vector<std::size_t> writer = vocabulary.aliasWriters();
  // In the order of learning, so that of two entries listing one alias the first learned wins.
  for (const std::size_t e : vocabulary.learningOrder()) {
    const VocabularyEntry& entry = vocabulary.entries[e];
    for (const std::string& alias : entry.aliases) {
      AliasRecord record;
      record.key = normalize(unicode::fromUtf8(alias));
      if (record.key.isEmpty()) continue;
      std::vector<UnicodeString> parts;
      for (const UnicodeString& word : unicode::words(record.key)) {
        UnicodeString escaped = unicode::escapeLiteral(word);
        escaped.findAndReplace(UnicodeString(u"е"), UnicodeString(u"[её]"));
        parts.push_back(std::move(escaped));
      }
      record.pattern = unicode::joined(parts, UnicodeString(u"\\s+"));
      record.canonical = vocabulary.entries[writer[e]].canonical;
      record.length = unicode::graphemeCount(record.key);
      records.push_back(std::move(record));
    }
  }
  if (records.empty()) return;
  std::stable_sort(records.begin(), records.end(),
                   [](const AliasRecord& a, const AliasRecord& b) { return a.length > b.length; });
  UnicodeString pattern = kBefore;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) pattern += u'|';
    pattern += records[i].pattern;
    canonicalByKey_.emplace(unicode::toUtf8(records[i].key), records[i].canonical);
  }
  pattern += kAfter;
  regex_ = RegexBox::compile(pattern, UREGEX_CASE_INSENSITIVE);
  // Every alias word is escaped, so this cannot fail short of memory exhaustion; without an
  // expression the replacer leaves texts alone, as an empty one does.
  if (!regex_) {
    canonicalByKey_.clear();
    return;
  }

  // Group membership by the folding of the first scalar ("е" also stands for "ё").
  std::unordered_map<UChar32, std::vector<std::size_t>> members;
  std::vector<std::size_t> everywhere;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const UChar32 first = records[i].key.char32At(0);
    const UChar32 folded = singleFolding(first);
    if (folded < 0) {
      everywhere.push_back(i);
      continue;
    }
    members[folded].push_back(i);
    if (folded == U'е') members[U'ё'].push_back(i);
  }
  // Aliases that may start inside what one text scalar stands for: the whole alternation alone.
  if (!everywhere.empty()) return;
  auto index = std::make_shared<FirstLetterIndex>();
  for (auto& [folded, list] : members) {
    UnicodeString group = kBefore;
    for (std::size_t k = 0; k < list.size(); ++k) {
      if (k > 0) group += u'|';
      group += records[list[k]].pattern;
    }
    group += kAfter;
    auto box = RegexBox::compile(group, UREGEX_CASE_INSENSITIVE);
    if (!box) return;  // the whole alternation serves alone
    index->groups.emplace(folded, std::move(box));
  }
  index_ = std::move(index);
}

UnicodeString VocabularyReplacer::replacement(const icu::RegexMatcher& m) const {
  const UnicodeString matched = unicode::group(m, 0);
  const std::string key = unicode::toUtf8(normalize(matched));
  if (Vocabulary::lowercaseOnlyAliases().contains(key) && unicode::isUppercase(unicode::firstGrapheme(matched))) {
    return matched;
  }
  const auto found = canonicalByKey_.find(key);
  return found == canonicalByKey_.end() ? matched : unicode::fromUtf8(found->second);
}

UnicodeString VocabularyReplacer::applyWithSinglePattern(const UnicodeString& text) const {
  if (!regex_) return text;
  return unicode::replaceAll(*regex_, text, [this](const icu::RegexMatcher& m) { return replacement(m); });
}

UnicodeString VocabularyReplacer::apply(const UnicodeString& text) const {
  if (!regex_) return text;
  if (!index_) return applyWithSinglePattern(text);
  // Matchers made on first need, one per group met in this text.
  std::unordered_map<const RegexBox*, std::unique_ptr<icu::RegexMatcher>> matchers;
  auto matcherFor = [&](const RegexBox& box) -> icu::RegexMatcher& {
    auto& slot = matchers[&box];
    if (!slot) {
      slot = box.matcher(text);
      slot->useTransparentBounds(true);  // the look-around sees the text beyond the region
      slot->useAnchoringBounds(false);
    }
    return *slot;
  };
  const char16_t* units = text.getBuffer();
  const std::int32_t length = text.length();
  UnicodeString out;
  std::int32_t copied = 0;
  UChar32 previous = -1;
  for (std::int32_t position = 0; position < length;) {
    std::int32_t next = position;
    UChar32 c;
    U16_NEXT(units, next, length, c);
    const RegexBox* box = nullptr;
    if (previous < 0 || !wordCharacters().contains(previous)) {
      const UChar32 folded = singleFolding(c);
      if (folded < 0) {
        box = regex_.get();
      } else if (auto found = index_->groups.find(folded); found != index_->groups.end()) {
        box = found->second.get();
      }
    }
    if (box) {
      icu::RegexMatcher& m = matcherFor(*box);
      UErrorCode status = U_ZERO_ERROR;
      m.region(position, length, status);
      const bool matched = m.lookingAt(status);
      if (U_FAILURE(status)) break;  // out of work budget: the rest stays as it is
      const std::int32_t end = matched ? m.end(status) : position;
      if (matched && U_SUCCESS(status) && end > position) {
        out.append(text, copied, position - copied);
        out.append(replacement(m));
        copied = end;
        position = end;
        previous = text.char32At(end - 1);
        continue;
      }
    }
    previous = c;
    position = next;
  }
  if (copied == 0) return text;
  out.append(text, copied, length - copied);
  return out;
}

std::string VocabularyReplacer::apply(const std::string& text) const {
  if (!regex_) return text;
  return unicode::toUtf8(apply(unicode::fromUtf8(text)));
}

}  // namespace tovik
