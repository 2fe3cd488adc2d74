#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::speech {

// Removes the text Whisper invents over silence, noise or the end of a recording (subtitle
// credits, "thanks for watching" outros, lone filler words, a phrase repeated to the token
// budget) in Russian, English, Spanish, German, French and Portuguese, and names every
// removal with a stable "filter." code for the transcription's notes. Where a phrase could
// be real speech the caller's voicing test decides. Stateless; texts are UTF-8; any thread.
namespace WhisperOutputFilter {

// credit: always dropped; outro: dropped as the whole text only without a voice, always as
// a trailing sentence; ordinary: dropped only as the whole text without a voice.
enum class Kind { credit, outro, ordinary };

struct Rule {
  std::string rule;  // "exact", "prefix" or "noLetter"
  Kind kind;
  bool operator==(const Rule&) const = default;
};

struct Cleaned {
  std::string text;
  std::vector<std::string> rules;
};

// Called at most once per clean, only when a rule that real speech could match covers the
// whole remaining text; true when the audio holds a voice.
using VoicingTest = std::function<bool()>;

// The subtitler whose credit Whisper writes, and the community subtitling site it names.
inline constexpr std::string_view subtitlerNickname = "dimatorzok";
inline constexpr std::string_view subtitlingSiteDomain = "amara.org";

// Lower case; runs of characters other than letters, numbers and "." become one space.
std::string normalize(std::string_view text);
std::optional<Rule> hallucinationRule(std::string_view text);
bool isHallucination(std::string_view text);
std::string collapseTrailingLoop(std::string_view text);
std::string stripGluedCredit(std::string_view text);
std::string stripTrailingWord(std::string_view text);
Cleaned cleanDetailed(std::string_view text, const VoicingTest& hasVoice = {});
std::string clean(std::string_view text, const VoicingTest& hasVoice = {});
// Every window but the last cleaned without a voicing test (codes renamed
// "filter.window<n>."), then the non-empty texts joined with one space.
Cleaned joinWindows(const std::vector<std::string>& windows);

// The phrase lists by name, as stored (normalised text).
struct PhraseList {
  std::string_view name;
  std::vector<std::string> entries;
};
std::vector<PhraseList> phraseLists();

}  // namespace WhisperOutputFilter
}  // namespace tovik::speech
