#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovik {

// One file of a catalogue model. `sha256` may be empty: the digest then comes from the hub's
// published listing of the pinned revision at download time.
struct MLXWhisperModelFile {
  MLXWhisperModelFile(std::string name, std::int64_t size, std::string sha256,
                      std::optional<std::string> remoteName = std::nullopt);

  std::string name;
  std::int64_t size = 0;
  std::string sha256;
  std::string remoteName;

  bool operator==(const MLXWhisperModelFile&) const = default;
};

struct MLXWhisperModelInfo {
  std::string id;
  std::string title;
  std::int64_t approximateSize = 0;
  std::string notes;
  std::string revision;
  std::vector<MLXWhisperModelFile> files;

  // True when the entry carries digests of its own (any file has one); they are then used
  // as they are and the hub's listing is not read.
  bool carriesDigests() const;

  bool operator==(const MLXWhisperModelInfo&) const = default;
};

namespace ModelCatalog {

inline constexpr const char* defaultModelID = "mlx-community/whisper-large-v3-turbo-8bit";
inline constexpr const char* legacyFP16ModelID = "mlx-community/whisper-large-v3-turbo";

// The built-in catalogue, built once.
const std::vector<MLXWhisperModelInfo>& builtIn();

// The first entry of `catalog` with exactly that id.
std::optional<MLXWhisperModelInfo> find(const std::vector<MLXWhisperModelInfo>& catalog, const std::string& id);

// Non-empty, no leading ".", no "/", "\" or NUL.
bool isSafeComponent(const std::string& name);
// Exactly two safe components joined by one "/".
bool isSafeModelID(const std::string& id);
// Exactly `length` lowercase hexadecimal digits (a digest, a commit id).
bool isLowercaseHex(const std::string& text, std::size_t length);

}  // namespace ModelCatalog
}  // namespace tovik
