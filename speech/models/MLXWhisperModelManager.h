#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/async/Task.h"
#include "speech/models/ModelCatalog.h"
#include "speech/models/ModelIntegrity.h"

namespace tovik {

class Clock;
class HttpClient;

struct InstalledMLXWhisperModel {
  std::string id;
  std::filesystem::path directory;
  std::int64_t sizeOnDisk = 0;
  bool operator==(const InstalledMLXWhisperModel&) const = default;
};

// Which speech models exist, where an installed one lives and whether it is complete; deletes,
// imports and downloads them. A value type: copies share the network client and the clock.
// Everything works on the file system directly; work on one model folder (download, delete,
// import) is serialised per model id within the process.
//
// Layout: rootDirectory/owner/name holds the model's files under their local names and the
// install marker, written last; a model is installed when its marker is present and, for a
// catalogue model, every file has its exact size.
class MLXWhisperModelManager {
 public:
  using Path = std::filesystem::path;
  // Free bytes for new files at a folder, or none when it cannot be read.
  using SpaceReader = std::function<std::optional<std::int64_t>(const Path&)>;
  using Progress = std::function<void(double)>;

  static constexpr const char* markerFileName = ".tovik-model.json";
  static const std::vector<std::string>& requiredFileNames();
  // TovikPaths::models() + "mlx-whisper".
  static Path defaultRootDirectory();
  static std::optional<MLXWhisperModelInfo> info(const std::string& id);

  Path rootDirectory;
  std::string endpoint;  // the hub's base address, e.g. "https://huggingface.co"
  std::shared_ptr<HttpClient> http;
  // Tests and packagers may bring their own catalogue; empty means the built-in one.
  std::vector<MLXWhisperModelInfo> catalogOverride;
  SpaceReader availableSpace;  // empty: statvfs
  Clock* clock = nullptr;      // empty: the system clock

  const std::vector<MLXWhisperModelInfo>& catalog() const;
  std::optional<MLXWhisperModelInfo> entry(const std::string& id) const;

  Path directory(const std::string& id) const;
  bool isInstalled(const std::string& id) const;
  // The first catalogue file of an installed model (its marker written) that is there with
  // another size than the catalogue's: cut or grown since the install. None when every file
  // has its size, or is missing, or the model was never installed.
  std::optional<std::string> resizedFile(const std::string& id) const;
  // Installed, or installed with a file cut or grown since: what the user installed and has
  // not deleted, whether or not it can be used.
  bool hasInstall(const std::string& id) const;
  // The files of the installed model `id` to hash before it is used again: written, replaced or
  // copied since their content was last checked (ModelIntegrity). Reads only their status and
  // the marker.
  std::vector<ModelIntegrity::Unchecked> uncheckedFiles(const std::string& id) const;
  // Hashes them: the first whose content is not what the install verified, else none, their
  // identities then recorded so that the next load reads their status only. `stop` ends a
  // digest under way with CancellationError.
  std::optional<std::string> changedFile(const std::string& id, const std::vector<ModelIntegrity::Unchecked>& files,
                                         std::stop_token stop) const;
  std::int64_t sizeOnDisk(const std::string& id) const;
  std::vector<InstalledMLXWhisperModel> installedModels() const;
  void remove(const std::string& id) const;  // `delete`
  Path importSnapshot(const Path& from, const std::string& id) const;
  void writeMarker(const Path& folder, const std::string& id, const std::string& revision,
                   const std::vector<std::string>& files, const std::map<std::string, std::string>& extra,
                   const std::map<std::string, std::string>& digests) const;

  // Installs a catalogue model from the hub; see ModelInstaller. The blocking work runs on a
  // worker thread of its own and stops when the awaiting task is cancelled.
  Task<Path> download(std::string id, Progress progress) const;

  Clock& effectiveClock() const;
  std::optional<std::int64_t> freeSpace(const Path& folder) const;
};

}  // namespace tovik
