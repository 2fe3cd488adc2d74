#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::app::testing {

// The first word of the platform the program was first written for that `text` names, or none:
// its name, its settings' names, its key glyphs, and fn as a key to hold or press. The report's
// fact about the Fn key ("fn свободна", "fn is free") names no key in use and passes.
inline std::optional<std::string> foreignWord(std::string_view text) {
  for (std::string_view phrase : {"macOS", "Мониторинг ввода", "мониторинг ввода", "Input Monitoring",
                                  "Универсальный доступ", "универсальный доступ", "Universal Access", "Finder",
                                  "System Settings", "Системные настройки", "Системных настроек", "⌘", "⌥"}) {
    if (text.find(phrase) != std::string_view::npos) return std::string(phrase);
  }
  const auto letter = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; };
  // Whole ASCII words only: "Mac" but not "Machine", "fn" but not "fnord".
  const auto wordAt = [&](std::size_t at, std::size_t length) {
    return (at == 0 || !letter(text[at - 1])) && (at + length == text.size() || !letter(text[at + length]));
  };
  for (std::size_t at = text.find("Mac"); at != std::string_view::npos; at = text.find("Mac", at + 1)) {
    if (wordAt(at, 3)) return "Mac";
  }
  for (std::size_t at = 0; at + 2 <= text.size(); ++at) {
    if (std::tolower(static_cast<unsigned char>(text[at])) != 'f' || std::tolower(static_cast<unsigned char>(text[at + 1])) != 'n' ||
        !wordAt(at, 2)) {
      continue;
    }
    const std::string_view rest = text.substr(at + 2);
    if (rest.starts_with(" свободна") || rest.starts_with(" is free")) continue;
    return std::string(text.substr(at, 2));
  }
  return std::nullopt;
}

}  // namespace tovik::app::testing
