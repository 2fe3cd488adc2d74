/*
 * Turns os-release text into a map of its assignments, without a shell. The text is consumed line
 * by line; each line is split at its first equals sign, kept only if the left side is a valid key,
 * and stored with the quotes and escapes of its value taken off.
 */
#include "platform/sysinfo/OsRelease.h"

#include <cctype>

namespace tovik::OsRelease {
namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

bool isKey(std::string_view key) {
  if (key.empty() || std::isdigit(static_cast<unsigned char>(key.front()))) return false;
  for (char c : key) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  return true;
}

std::string unquoted(std::string_view value) {
  // Text in single quotes is taken literally. The size test keeps a lone quote from serving as
  // both the opening and the closing one.
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') return std::string(value.substr(1, value.size() - 2));
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::string(value);
  std::string out;
  value = value.substr(1, value.size() - 2);
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The backslash is skipped only before one of these four characters: a\$b becomes a$b, while
    // a\nb keeps its backslash.
    if (value[i] == '\\' && i + 1 < value.size() && std::string_view("$\"\\`").find(value[i + 1]) != std::string_view::npos) ++i;
    out.push_back(value[i]);
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> parse(std::string_view text) {
  std::map<std::string, std::string> values;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    // A last line without a newline has end at npos, where end + 1 would wrap to 0 and the loop
    // would never finish.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = trimmed(line.substr(0, equals));
    if (!isKey(key)) continue;
    values[std::string(key)] = unquoted(trimmed(line.substr(equals + 1)));
  }
  return values;
}

}  // namespace tovik::OsRelease
