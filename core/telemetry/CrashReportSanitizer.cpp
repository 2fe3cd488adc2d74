#include "core/telemetry/CrashReportSanitizer.h"

#include <pwd.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <vector>

#include "core/support/Utf8.h"

namespace tovik::CrashReportSanitizer {
namespace {

using Size = std::size_t;
constexpr Size npos = std::string_view::npos;

// Bytes of the white-space character at `at` (Unicode White_Space), 0 when there is none.
Size whiteSpaceLength(std::string_view text, Size at) {
  if (at >= text.size()) return 0;
  auto byte = [&](Size i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
  unsigned first = byte(0);
  if (first == ' ' || (first >= '\t' && first <= '\r')) return 1;
  if (first == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  if (first == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) return 3;  // U+1680
  if (first == 0xE2 && byte(1) == 0x80) {
    unsigned third = byte(2);
    if ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF) return 3;
  }
  if (first == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) return 3;  // U+205F
  if (first == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

Size skipWhiteSpace(std::string_view text, Size at) {
  while (Size length = whiteSpaceLength(text, at)) at += length;
  return at;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_';
}

// "key" <ws> : <ws> then a quoted text without quotes or a run of digits: the value becomes
// "<redacted>".
std::string redactKey(std::string_view text, std::string_view key) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  std::string out;
  Size copied = 0;
  Size at = 0;
  while ((at = text.find(quoted, at)) != npos) {
    Size value = skipWhiteSpace(text, at + quoted.size());
    Size end = npos;
    if (value < text.size() && text[value] == ':') {
      value = skipWhiteSpace(text, value + 1);
      if (value < text.size() && text[value] == '"') {
        Size close = text.find('"', value + 1);
        if (close != npos) end = close + 1;
      } else if (value < text.size() && isDigit(text[value])) {
        end = value;
        while (end < text.size() && isDigit(text[end])) ++end;
      }
    }
    if (end == npos) {
      ++at;  // the closing quote may open the next occurrence
      continue;
    }
    if (out.empty()) out.reserve(text.size());
    out.append(text.substr(copied, value - copied));
    out += "\"<redacted>\"";
    copied = at = end;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

std::string replaceAll(std::string_view text, std::string_view needle, std::string_view replacement) {
  std::string out;
  Size copied = 0;
  for (Size at = text.find(needle); at != npos; at = text.find(needle, copied)) {
    if (out.empty()) out.reserve(text.size());
    out.append(text.substr(copied, at - copied));
    out += replacement;
    copied = at + needle.size();
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// The length of "/" or "\/" at `at`, else 0.
Size separatorLength(std::string_view text, Size at) {
  if (at < text.size() && text[at] == '/') return 1;
  if (at + 1 < text.size() && text[at] == '\\' && text[at + 1] == '/') return 2;
  return 0;
}

// "/Users/<name>" and "/home/<name>", each separator also "\/": the name becomes "USER".
std::string replaceUserFolders(std::string_view text) {
  std::string out;
  Size copied = 0;
  Size at = 0;
  while ((at = text.find('/', at)) != npos) {
    Size folder = at + 1;
    Size length = text.compare(folder, 5, "Users") == 0 ? 5 : text.compare(folder, 4, "home") == 0 ? 4 : 0;
    Size separator = length ? separatorLength(text, folder + length) : 0;
    if (!separator) {
      ++at;
      continue;
    }
    Size name = folder + length + separator;
    Size end = name;
    while (end < text.size() && text[end] != '/' && text[end] != '\\' && text[end] != '"' &&
           !whiteSpaceLength(text, end)) {
      ++end;
    }
    if (end == name) {
      at = name;
      continue;
    }
    if (out.empty()) out.reserve(text.size());
    out.append(text.substr(copied, name - copied));
    out += "USER";
    copied = at = end;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// One code point at `at` and its length; a byte that starts no valid sequence is U+FFFD.
UChar32 decode(std::string_view text, Size at, Size& length) {
  auto byte = [&](Size i) { return static_cast<unsigned char>(text[at + i]); };
  unsigned first = byte(0);
  length = 1;
  if (first < 0x80) return static_cast<UChar32>(first);
  Size count = first >= 0xF0 && first <= 0xF4 ? 4 : first >= 0xE0 ? 3 : first >= 0xC2 && first < 0xE0 ? 2 : 0;
  if (count == 0 || first > 0xF4 || at + count > text.size()) return 0xFFFD;
  UChar32 value = static_cast<UChar32>(first & (0xFF >> (count + 1)));
  for (Size i = 1; i < count; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0xFFFD;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  static constexpr UChar32 smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[count] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  length = count;
  return value;
}

UChar32 fold(UChar32 c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  return u_foldCase(c, U_FOLD_CASE_DEFAULT);
}

// The login name standing alone (no ASCII letter, digit or "_" on either side), compared by
// simple case folding, becomes "USER".
std::string replaceUserName(std::string_view text, std::string_view userName) {
  std::vector<UChar32> name;
  for (Size at = 0, length = 0; at < userName.size(); at += length) name.push_back(fold(decode(userName, at, length)));
  if (name.size() < 2) return std::string(text);

  std::string out;
  Size copied = 0;
  Size length = 0;
  for (Size at = 0; at < text.size(); at += length) {
    UChar32 first = fold(decode(text, at, length));
    if (first != name[0] || (at > 0 && isWordByte(text[at - 1]))) continue;
    Size end = at + length;
    Size matched = 1;
    while (matched < name.size() && end < text.size()) {
      Size next = 0;
      if (fold(decode(text, end, next)) != name[matched]) break;
      end += next;
      ++matched;
    }
    if (matched < name.size() || (end < text.size() && isWordByte(text[end]))) continue;
    if (out.empty()) out.reserve(text.size());
    out.append(text.substr(copied, at - copied));
    out += "USER";
    copied = end;
    length = end - at;
  }
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::string sanitize(std::string_view text, std::string_view homeDirectory, std::string_view userName,
                     Size maxBytes) {
  std::string result(text);
  for (std::string_view key : identifyingKeys) result = redactKey(result, key);

  std::string_view home = homeDirectory;
  if (!home.empty() && home.back() == '/') home.remove_suffix(1);
  if (!home.empty()) {
    result = replaceAll(result, home, "~");
    result = replaceAll(result, replaceAll(home, "/", "\\/"), "~");
  }
  result = replaceUserFolders(result);
  result = replaceUserName(result, userName);

  if (result.size() <= maxBytes) return result;
  std::string capped = Utf8::repair(std::string_view(result).substr(0, maxBytes));
  capped += "\n…[truncated]\n";
  return capped;
}

Account currentAccount() {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
  return {found->pw_dir ? found->pw_dir : "", found->pw_name ? found->pw_name : ""};
}

}  // namespace tovik::CrashReportSanitizer
