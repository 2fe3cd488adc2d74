#include "app/model/Localization.h"

#include <atomic>
#include <unordered_map>

namespace tovik::app::Localization {
namespace {

std::atomic<UiLanguage> current{UiLanguage::ru};

const std::unordered_map<std::string_view, std::string_view>& englishByKey() {
  static const auto* map = [] {
    auto* built = new std::unordered_map<std::string_view, std::string_view>;
    for (const auto& [key, text] : englishTable()) built->emplace(key, text);
    return built;
  }();
  return *map;
}

// A placeholder at `at`: its length and kind, or 0.
std::pair<std::size_t, char> placeholderAt(std::string_view text, std::size_t at) {
  if (text.compare(at, 2, "%@") == 0) return {2, 's'};
  if (text.compare(at, 4, "%lld") == 0) return {4, 'd'};
  return {0, 0};
}

}  // namespace

UiLanguage language() { return current.load(std::memory_order_relaxed); }
void setLanguage(UiLanguage language) { current.store(language, std::memory_order_relaxed); }

std::string localeTag(UiLanguage language) { return language == UiLanguage::en ? "en" : "ru"; }

std::string placeholderKinds(std::string_view text) {
  std::string kinds;
  for (std::size_t i = 0; i < text.size();) {
    auto [length, kind] = placeholderAt(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    kinds.push_back(kind);
    i += length;
  }
  return kinds;
}

std::string_view lookup(std::string_view key, UiLanguage language) {
  if (language == UiLanguage::ru) return key;
  const auto& map = englishByKey();
  auto it = map.find(key);
  return it == map.end() ? key : it->second;
}

}  // namespace tovik::app::Localization

namespace tovik::app {

std::string trKeyed(std::string_view key, std::string_view fallback) {
  for (const Localization::KeyedText& entry : Localization::keyedTable()) {
    if (entry.key == key) {
      return std::string(Localization::language() == UiLanguage::en ? entry.english : entry.russian);
    }
  }
  return std::string(fallback);
}

}  // namespace tovik::app

namespace tovik::app::Localization {

std::string format(std::string_view text, const std::vector<Argument>& arguments) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < text.size();) {
    auto [length, kind] = placeholderAt(text, i);
    if (length == 0) {
      out.push_back(text[i++]);
      continue;
    }
    if (next < arguments.size()) {
      const Argument& argument = arguments[next];
      if (kind == 's' && std::holds_alternative<std::string>(argument)) out += std::get<std::string>(argument);
      if (kind == 'd' && std::holds_alternative<std::int64_t>(argument)) out += std::to_string(std::get<std::int64_t>(argument));
    }
    ++next;
    i += length;
  }
  return out;
}

}  // namespace tovik::app::Localization
