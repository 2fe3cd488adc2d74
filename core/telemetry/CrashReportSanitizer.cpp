#include "core/telemetry/CrashReportSanitizer.h"

#include <pwd.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <cstring>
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

// glibc's memmem is far quicker than a search that stops at every quote of a JSON text.
Size findText(std::string_view text, std::string_view needle, Size from) {
  if (from >= text.size() || needle.size() > text.size() - from) return npos;  // also: no data at all
  const void* found = ::memmem(text.data() + from, text.size() - from, needle.data(), needle.size());
  return found ? static_cast<Size>(static_cast<const char*>(found) - text.data()) : npos;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_';
}

// "key" <ws> : <ws> then a quoted text without quotes or a run of digits: the value becomes
// "<redacted>".
bool redactKey(std::string_view text, std::string_view key, std::string& out) {
  const std::string quoted = "\"" + std::string(key) + "\"";
  Size copied = 0;
  Size at = 0;
  while ((at = findText(text, quoted, at)) != npos) {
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
    out.append(text.substr(copied, value - copied));
    out += "\"<redacted>\"";
    copied = at = end;
  }
  if (copied == 0) return false;
  out.append(text.substr(copied));
  return true;
}

bool replaceAll(std::string_view text, std::string_view needle, std::string_view replacement, std::string& out) {
  Size copied = 0;
  for (Size at = findText(text, needle, 0); at != npos; at = findText(text, needle, copied)) {
    out.append(text.substr(copied, at - copied));
    out += replacement;
    copied = at + needle.size();
  }
  if (copied == 0) return false;
  out.append(text.substr(copied));
  return true;
}

// The length of "/" or "\/" at `at`, else 0.
Size separatorLength(std::string_view text, Size at) {
  if (at < text.size() && text[at] == '/') return 1;
  if (at + 1 < text.size() && text[at] == '\\' && text[at + 1] == '/') return 2;
  return 0;
}

// "/Users/<name>" and "/home/<name>", each separator also "\/": the name becomes "USER".
bool replaceUserFolders(std::string_view text, std::string& out) {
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
    out.append(text.substr(copied, name - copied));
    out += "USER";
    copied = at = end;
  }
  if (copied == 0) return false;
  out.append(text.substr(copied));
  return true;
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
bool replaceUserName(std::string_view text, std::string_view userName, std::string& out) {
  std::vector<UChar32> name;
  for (Size at = 0, length = 0; at < userName.size(); at += length) name.push_back(fold(decode(userName, at, length)));
  if (name.size() < 2) return false;

  Size copied = 0;
  Size length = 0;
  const bool asciiStart = name[0] < 0x80;
  for (Size at = 0; at < text.size(); at += length) {
    // Most of a report is ASCII: an ASCII byte that cannot begin the name needs no decoding.
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80 && (!asciiStart || fold(byte) != name[0])) {
      length = 1;
      continue;
    }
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
    out.append(text.substr(copied, at - copied));
    out += "USER";
    copied = end;
    length = end - at;
  }
  if (copied == 0) return false;
  out.append(text.substr(copied));
  return true;
}

}  // namespace

std::string sanitize(std::string_view text, std::string_view homeDirectory, std::string_view userName,
                     Size maxBytes) {
  // The steps read the text itself until one changes it, then two buffers take turns: a long
  // report costs two allocations, not one per step. They are reserved with room for the
  // replacements to grow the text, so that neither is reallocated (its pages faulted in
  // again) step after step.
  const Size room = text.size() + text.size() / 4 + 64;
  std::string result;
  std::string spare;
  std::string_view current = text;
  auto step = [&](auto&& pass) {
    if (spare.capacity() < room) spare.reserve(room);
    spare.clear();
    if (!pass(current, spare)) return;
    result.swap(spare);
    current = result;
  };
  for (std::string_view key : identifyingKeys) step([&](std::string_view in, std::string& out) { return redactKey(in, key, out); });

  std::string_view home = homeDirectory;
  if (!home.empty() && home.back() == '/') home.remove_suffix(1);
  if (!home.empty()) {
    std::string escapedHome;
    if (!replaceAll(home, "/", "\\/", escapedHome)) escapedHome = home;
    step([&](std::string_view in, std::string& out) { return replaceAll(in, home, "~", out); });
    step([&](std::string_view in, std::string& out) { return replaceAll(in, escapedHome, "~", out); });
  }
  step([&](std::string_view in, std::string& out) { return replaceUserFolders(in, out); });
  step([&](std::string_view in, std::string& out) { return replaceUserName(in, userName, out); });

  if (current.size() <= maxBytes) return current.data() == result.data() ? std::move(result) : std::string(current);
  std::string capped = Utf8::repair(current.substr(0, maxBytes));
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
