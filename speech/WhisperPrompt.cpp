/*
 * Builds the vocabulary prompt: terms are trimmed and deduplicated, put in order of priority, then
 * joined behind a framing text for the language. Terms are compared by lowercased keys, while the
 * spelling kept is the first one seen or the core list's. prioritize runs selectTerms itself, but
 * sentence prints what it is given, so cleaning and ordering must come before it.
 */
#include "speech/WhisperPrompt.h"

#include <algorithm>
#include <set>

#include "core/text/Vocabulary.h"
#include "core/unicode/Unicode.h"

namespace tovik::speech::WhisperPrompt {

const std::array<std::string_view, 25> coreGlossaryTerms = {
    "GitHub", "TypeScript", "Swift",   "SwiftUI",      "Xcode",       "Python", "React",
    "Next.js", "Node.js",   "Docker",  "Kubernetes",   "PostgreSQL",  "Redis",  "npm",
    "git",    "README",     "ESLint",  "useEffect",    "package.json", "Claude Code", "Slack",
    "Jira",   "Grafana",    "Markdown", "YAML"};

namespace {

std::string lower(std::string_view text) { return unicode::lowercased(text); }

std::string trimmed(const std::string& text) { return unicode::toUtf8(unicode::trimmed(unicode::fromUtf8(text))); }

const std::set<std::string>& glossaryKeys() {
  // C++ initialises a local static once, even when several threads arrive together; afterwards the
  // set is only read.
  static const std::set<std::string> keys = [] {
    std::set<std::string> result;
    for (const auto& term : Vocabulary::defaultDeveloperGlossary().terms()) result.insert(lower(term));
    return result;
  }();
  return keys;
}

std::string_view framingText(const std::optional<std::string>& language) {
  if (language == "en") return " Terms: ";
  if (language == "es") return " Términos: ";
  if (language == "de") return " Begriffe: ";
  if (language == "fr") return " Termes : ";
  if (language == "pt") return " Termos: ";
  // Reached for "ru", for a code without a framing of its own, and for no language, since an empty
  // optional equals none of the codes above.
  return " Разработчик диктует задачи. Термины: ";
}

}  // namespace

std::string framingLanguage(const std::optional<std::string>& requested, const std::vector<std::string>& candidates) {
  if (requested) return *requested;
  if (std::find(candidates.begin(), candidates.end(), "ru") != candidates.end()) return "ru";
  for (const auto& candidate : candidates) {
    if (candidate != "en") return candidate;
  }
  return "en";
}

std::vector<std::string> selectTerms(const std::vector<std::string>& terms) {
  std::vector<std::string> selected;
  std::set<std::string> seen;
  for (const auto& term : terms) {
    std::string kept = trimmed(term);
    // insert reports false for a key already seen, so after "Git" the term " git " is dropped and
    // "Git" keeps its place and spelling.
    if (kept.empty() || !seen.insert(lower(kept)).second) continue;
    selected.push_back(std::move(kept));
  }
  return selected;
}

std::vector<std::string> prioritize(const std::vector<std::string>& terms) {
  const auto& glossary = glossaryKeys();
  const auto selected = selectTerms(terms);
  std::vector<std::string> own;
  std::set<std::string> selectedKeys;
  for (const auto& term : selected) {
    const std::string key = lower(term);
    selectedKeys.insert(key);
    if (!glossary.contains(key)) own.push_back(term);
  }
  std::vector<std::string> result = own;
  // Keys already placed in the result. A core term that the glossary lacks is in own by now, and
  // this keeps it from being added again.
  std::set<std::string> taken;
  for (const auto& term : own) taken.insert(lower(term));
  for (const auto core : coreGlossaryTerms) {
    const std::string key = lower(core);
    // With "github" in the glossary, a selected "github" comes out here as "GitHub"; core terms
    // that were not selected are left out.
    if (selectedKeys.contains(key) && taken.insert(key).second) result.emplace_back(core);
  }
  for (const auto& term : selected) {
    if (taken.insert(lower(term)).second) result.push_back(term);
  }
  return result;
}

std::string sentence(const std::vector<std::string>& terms, const std::optional<std::string>& language) {
  std::string text(framingText(language));
  for (std::size_t i = 0; i < terms.size(); ++i) {
    if (i > 0) text += ", ";
    text += terms[i];
  }
  text += ".";
  return text;
}

}  // namespace tovik::speech::WhisperPrompt
