// Launch switches: the input is an argument list separated by NUL bytes. Whatever it holds, a
// found value is the non-empty argument after the last flag, and a smoke-test length is
// within its range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/support/LaunchSwitches.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"/usr/bin/tovik"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  arguments.push_back(current);

  for (const char* key : {"TovikSmokeTest", "TovikUpdateFeedURL", "TovikShowSettings"}) {
    for (bool qa : {false, true}) {
      std::optional<std::string> value = tovik::LaunchSwitches::value(key, arguments, qa);
      if (!value) continue;
      if (value->empty()) std::abort();
      std::size_t last = arguments.size();
      for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == std::string("-") + key) last = i;
      }
      if (last + 1 >= arguments.size() || arguments[last + 1] != *value) std::abort();
    }
  }
  if (std::optional<double> seconds = tovik::LaunchSwitches::smokeTestSeconds(arguments, false)) {
    if (!std::isfinite(*seconds) || *seconds < 1 || *seconds > 60) std::abort();
  }
  return 0;
}
