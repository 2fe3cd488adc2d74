#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovik::speech {

// The speech module's resource folder "TovikKit_TovikWhisperMLX.bundle": the mel filter banks
// and the token ranks. It is installed beside the program and found from the running
// executable's own location, never from the working directory or the environment, so that
// nothing outside the installation can swap the files the model reads.
class ResourceBundle {
 public:
  static constexpr std::string_view folderName = "TovikKit_TovikWhisperMLX.bundle";

  explicit ResourceBundle(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The bundle of the running program, resolved once per process (thread-safe); none when
  // no candidate folder holds it, which callers report as a missing resource.
  static const std::optional<ResourceBundle>& module();
  // The folders searched for an executable at `executable`, in order: the installed
  // resources folder (<prefix>/share/tovik beside <prefix>/bin) and the executable's own
  // folder.
  static std::optional<ResourceBundle> locate(const std::filesystem::path& executable);

  // The file `name` + "." + `extension` inside the bundle, when it exists as a regular file.
  std::optional<std::filesystem::path> resource(std::string_view name, std::string_view extension) const;
  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

// The whole of a resource file; std::system_error when it cannot be opened or read.
std::string readResourceFile(const std::filesystem::path& file);

}  // namespace tovik::speech
