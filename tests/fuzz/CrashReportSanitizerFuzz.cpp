// The crash-report sanitiser on arbitrary text: never crashes, stays within its cap (plus the
// marker and one repaired character), keeps valid text valid, and leaves neither the home
// folder (in either form) nor a digit value of an identifying key behind.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/support/Utf8.h"
#include "core/telemetry/CrashReportSanitizer.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A digit value still standing after "key" : (ASCII white space only).
bool digitValueLeft(std::string_view text, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  const std::string_view replacement = "\"<redacted>";
  for (std::size_t at = text.find(quoted); at != std::string_view::npos; at = text.find(quoted, at + 1)) {
    // A quote that closes a replacement only looks like a key: «4711pid": 12» was no key before.
    if (at >= replacement.size() && text.substr(at - replacement.size(), replacement.size()) == replacement) continue;
    std::size_t i = at + quoted.size();
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != ':') continue;
    ++i;
    while (i < text.size() && isSpace(text[i])) ++i;
    if (i < text.size() && isDigit(text[i])) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t cap = size > 0 ? data[0] * 16u : 0;
  const std::string home = "/home/fuzz";
  const std::string result = tovik::CrashReportSanitizer::sanitize(text, home, "fuzzer", cap == 0 ? size : cap);

  const std::string marker = "\n…[truncated]\n";
  const bool capped = result.size() >= marker.size() && result.compare(result.size() - marker.size(), marker.size(), marker) == 0;
  std::string_view body(result);
  if (capped) body.remove_suffix(marker.size());
  if (tovik::Utf8::isValid(text)) {
    if (!tovik::Utf8::isValid(result)) std::abort();
    if (body.size() > (cap == 0 ? size : cap) + 2) std::abort();
    // Only a capped result may miss what the replacements cut short.
    if (!capped) {
      if (body.find(home) != std::string_view::npos || body.find("\\/home\\/fuzz") != std::string_view::npos) std::abort();
      for (std::string_view key : tovik::CrashReportSanitizer::identifyingKeys) {
        if (digitValueLeft(body, key)) std::abort();
      }
    }
  }
  return 0;
}
