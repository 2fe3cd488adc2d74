#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovik {

// How a problem report leaves the program: always into something the user controls (their
// mail program, a link handler, a file manager, the clipboard); nothing is sent from here.
// Called on the main executor; every call returns before the next hand-over starts. The
// Linux implementation is DesktopHandOver (platform/desktop); tests record the calls.
class ReportHandOver {
 public:
  struct Email {
    std::string address;
    std::string subject;
    std::string body;
    std::optional<std::filesystem::path> attachment;
    bool operator==(const Email&) const = default;
  };

  virtual ~ReportHandOver() = default;

  // Hands a new message to the desktop's compose-mail service. True when the service took
  // it; false when there is none or it refused (the caller then falls back to a link).
  virtual bool composeEmail(const Email& email) = 0;
  // Opens a link ("mailto:", "https:") in the user's handler for it. Throws when no handler
  // could be started.
  virtual void openLink(const std::string& url) = 0;
  // Shows the file, selected, in a file manager, else opens the folder that holds it. Throws
  // when neither could be started.
  virtual void reveal(const std::filesystem::path& file) = 0;
  // Replaces the clipboard's contents with the text, as plain text only.
  virtual void copyText(const std::string& text) = 0;
};

}  // namespace tovik
