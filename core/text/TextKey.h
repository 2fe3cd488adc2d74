#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace tovik {

// A text of the interface as the string catalogue knows it: the Russian key with "%@" where
// a text goes and "%lld" where an integer goes, and the values in order. Logic below the
// shell builds these and hands them to a `Translate`; the shell passes its catalogue lookup.
struct TextKey {
  using Argument = std::variant<std::string, std::int64_t>;

  std::string key;
  std::vector<Argument> arguments;

  // A text shown as it stands in every language (a formatted number, a name).
  static TextKey verbatim(std::string text) { return {"%@", {std::move(text)}}; }
};

using Translate = std::function<std::string(const TextKey&)>;

// The key itself with the values put in: the Russian text. A placeholder without a value of
// its kind stays empty.
std::string untranslated(const TextKey& text);

}  // namespace tovik
