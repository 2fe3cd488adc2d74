#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovik::speech {

// What the transcriber asks of the runtime for one take or one window.
struct WhisperRequest {
  std::optional<std::string> language;  // none: detect
  std::vector<std::string> candidates;  // detection chooses among these; empty: every language
  std::vector<int> promptTokens;        // used when promptsByLanguage has no entry for the language
  std::map<std::string, std::vector<int>> promptsByLanguage;
  int sampleLength = 224;
  bool temperatureFallback = true;
  float compressionRatioThreshold = 2.4f;
  std::optional<float> noSpeechThreshold = 0.6f;  // none: no window is ever silent
  float logprobThreshold = -1.0f;
};

}  // namespace tovik::speech
