/*
 * Fills a key's placeholders in one pass from left to right; a value goes straight to the output,
 * so a "%@" inside it is not replaced in turn.
 */
#include "core/text/TextKey.h"

#include <string_view>

namespace tovik {

std::string untranslated(const TextKey& text) {
  std::string out;
  const std::string_view key = text.key;
  std::size_t next = 0;
  for (std::size_t i = 0; i < key.size();) {
    const bool isText = key.compare(i, 2, "%@") == 0;
    const bool isInteger = key.compare(i, 4, "%lld") == 0;
    if (!isText && !isInteger) {
      out += key[i++];
      continue;
    }
    if (next < text.arguments.size()) {
      const TextKey::Argument& argument = text.arguments[next];
      if (isText && std::holds_alternative<std::string>(argument)) out += std::get<std::string>(argument);
      if (isInteger && std::holds_alternative<std::int64_t>(argument)) out += std::to_string(std::get<std::int64_t>(argument));
    }
    // A placeholder uses up its value even when the kinds differ, so later ones keep their places:
    // "%lld %@" with the texts "a" and "b" gives " b".
    ++next;
    i += isText ? 2 : 4;
  }
  return out;
}

}  // namespace tovik
