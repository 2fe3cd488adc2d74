// The settings document comes back from the user's configuration folder, where anything may
// have been written. Whatever the bytes, reading either fails with a decoding error or gives a
// record that survives being written and read again unchanged.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/model/AppSettings.h"
#include "core/support/JsonCoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> preferred = {"de_DE.UTF-8", "ru"};
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
  if (document.is_discarded()) return 0;
  try {
    tovik::app::AppSettings settings = tovik::app::AppSettings::fromJson(document, preferred);
    if (settings.unloadModelWhenIdle || settings.languages.empty()) std::abort();
    const auto again = tovik::app::AppSettings::fromJson(nlohmann::json::parse(settings.toJson().dump()), preferred);
    if (!(again == settings)) std::abort();
  } catch (const tovik::DecodingError&) {
  }
  return 0;
}
