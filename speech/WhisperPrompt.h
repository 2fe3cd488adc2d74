#pragma once

// The vocabulary prompt: the user's terms (with the built-in developer glossary) placed before
// the transcript, so that technical words come out spelled as the user writes them. Term
// selection, ordering and the framing sentence of each language; stateless, any thread.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::speech::WhisperPrompt {

// The developer terms that go first among the glossary's, in this order and spelling.
extern const std::array<std::string_view, 25> coreGlossaryTerms;

// The requested code; else "ru" when it is a candidate; else the first candidate that is not
// "en"; else "en".
std::string framingLanguage(const std::optional<std::string>& requested, const std::vector<std::string>& candidates);
// Trimmed, empty terms dropped, later duplicates (ignoring case) dropped; order kept.
std::vector<std::string> selectTerms(const std::vector<std::string>& terms);
// The user's own terms, then the core terms present (in the core list's spelling), then the
// rest of the glossary's terms.
std::vector<std::string> prioritize(const std::vector<std::string>& terms);
// The language's framing text, the terms joined with ", ", and ".".
std::string sentence(const std::vector<std::string>& terms, const std::optional<std::string>& language);

}  // namespace tovik::speech::WhisperPrompt
