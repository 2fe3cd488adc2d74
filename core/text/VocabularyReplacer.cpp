#include "core/text/VocabularyReplacer.h"

#include <algorithm>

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

}  // namespace

UnicodeString VocabularyReplacer::normalize(const UnicodeString& text) {
  return unicode::joined(unicode::words(unicode::folded(text)), UnicodeString(u" "));
}

std::string VocabularyReplacer::normalize(const std::string& text) {
  return unicode::toUtf8(normalize(unicode::fromUtf8(text)));
}

VocabularyReplacer::VocabularyReplacer(const Vocabulary& vocabulary) {
  std::vector<AliasRecord> records;
  for (const VocabularyEntry& entry : vocabulary.entries) {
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
      record.canonical = entry.canonical;
      record.length = unicode::graphemeCount(record.key);
      records.push_back(std::move(record));
    }
  }
  if (records.empty()) return;
  std::stable_sort(records.begin(), records.end(),
                   [](const AliasRecord& a, const AliasRecord& b) { return a.length > b.length; });
  UnicodeString pattern(u"(?<![\\p{L}\\p{M}\\p{N}_])(?:");
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (i > 0) pattern += u'|';
    pattern += records[i].pattern;
    canonicalByKey_.emplace(unicode::toUtf8(records[i].key), records[i].canonical);
  }
  pattern += u")(?![\\p{L}\\p{M}\\p{N}_])";
  regex_ = RegexBox::compile(pattern, UREGEX_CASE_INSENSITIVE);
  // Every alias word is escaped, so this cannot fail short of memory exhaustion; without an
  // expression the replacer leaves texts alone, as an empty one does.
  if (!regex_) canonicalByKey_.clear();
}

UnicodeString VocabularyReplacer::apply(const UnicodeString& text) const {
  if (!regex_) return text;
  return unicode::replaceAll(*regex_, text, [this](const icu::RegexMatcher& m) {
    const UnicodeString matched = unicode::group(m, 0);
    const std::string key = unicode::toUtf8(normalize(matched));
    if (Vocabulary::lowercaseOnlyAliases().contains(key) && unicode::isUppercase(unicode::firstGrapheme(matched))) {
      return matched;
    }
    const auto found = canonicalByKey_.find(key);
    return found == canonicalByKey_.end() ? matched : unicode::fromUtf8(found->second);
  });
}

std::string VocabularyReplacer::apply(const std::string& text) const {
  if (!regex_) return text;
  return unicode::toUtf8(apply(unicode::fromUtf8(text)));
}

}  // namespace tovik
