#pragma once

#include <optional>
#include <string>

#include "app/periphery/AppUpdater.h"

namespace tovik::app {

// What the update window says for a prompt, in the interface language.
struct UpdateWindowText {
  std::string title;     // the window's
  std::string headline;
  std::string body;
  std::optional<std::string> downloadTitle;  // the button opening the download page, for a found update
  std::string closeTitle;
  bool operator==(const UpdateWindowText&) const = default;
};

// `currentVersion`: this build's display version.
UpdateWindowText updateWindowText(const UpdatePrompt& prompt, const std::string& currentVersion);

}  // namespace tovik::app
