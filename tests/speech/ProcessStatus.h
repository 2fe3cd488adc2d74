#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace tovik::speech {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM", "RssFile").
inline std::int64_t statusBytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stoll(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

}  // namespace tovik::speech
