#pragma once

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::app::testing {

// The first word of the platform the program was first written for that `text` names, or none:
// its name, its settings' names, its key glyphs, and fn (this desktop has no Fn key to hold,
// press or free).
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
    return std::string(text.substr(at, 2));
  }
  return std::nullopt;
}

}  // namespace tovik::app::testing
