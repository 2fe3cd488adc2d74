#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace tovik {

// The application in front at one moment: the backend remembers the target of a dictation
// and later asks whether it is still in front (by process id only).
struct FrontmostApp {
  std::optional<std::string> bundleID;
  std::optional<std::string> name;
  std::int32_t processID = 0;

  bool operator==(const FrontmostApp&) const = default;

  // Reads the frontmost application through the installed reader (platform/x11 installs the
  // EWMH one); nothing without a reader or without a frontmost application.
  static std::optional<FrontmostApp> current();
  bool isStillFrontmost() const;

  using Reader = std::function<std::optional<FrontmostApp>()>;
  // Process-wide; install at start-up, before current() is used.
  static void installReader(Reader reader);
};

void to_json(nlohmann::json& json, const FrontmostApp& app);
void from_json(const nlohmann::json& json, FrontmostApp& app);

}  // namespace tovik

template <>
struct std::hash<tovik::FrontmostApp> {
  std::size_t operator()(const tovik::FrontmostApp& app) const noexcept;
};
