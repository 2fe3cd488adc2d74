/*
 * Holds the list of speech models on offer and the string checks that ids and file names pass
 * before they become part of a path or an address. The list is built on first use and handed out
 * by reference, while a lookup returns a copy of the entry. Nothing here touches the disk or the
 * network.
 */
#include "speech/models/ModelCatalog.h"

#include <algorithm>

namespace tovik {

// The parameter `name` is already moved from when remoteName is set, hence `this->name`. This
// holds only while `name` is declared before `remoteName`, as members are initialised in
// declaration order.
MLXWhisperModelFile::MLXWhisperModelFile(std::string name, std::int64_t size, std::string sha256,
                                         std::optional<std::string> remoteName)
    : name(std::move(name)), size(size), sha256(std::move(sha256)), remoteName(remoteName.value_or(this->name)) {}

bool MLXWhisperModelInfo::carriesDigests() const {
  return std::any_of(files.begin(), files.end(), [](const MLXWhisperModelFile& file) { return !file.sha256.empty(); });
}

namespace ModelCatalog {

const std::vector<MLXWhisperModelInfo>& builtIn() {
  // No digests here: the pinned revision's published listing supplies them (LFS sha256 for
  // the weights, the git blob id for config.json), read before anything is fetched.
  static const std::vector<MLXWhisperModelInfo> catalog{
      {defaultModelID,
       "Whisper Large v3 Turbo, 8 бит (рекомендуется)",
       864000000,
       "Лучшее качество для русского и смешанной речи; 8-битные веса, ~0,9 ГБ на диске и ~0,9 ГБ RAM.",
       "62103fc276a35fdc76e318f314d8ff47987fba89",
       {MLXWhisperModelFile("config.json", 341, ""),
        MLXWhisperModelFile("weights.safetensors", 863659156, "", "model.safetensors")}},
      {legacyFP16ModelID,
       "Whisper Large v3 Turbo, fp16",
       1614000000,
       "Исходные веса fp16, ~1,6 ГБ на диске; качество то же, что у 8-битной версии.",
       "a4aaeec0636e6fef84abdcbe3544cb2bf7e9f6fb",
       {MLXWhisperModelFile("config.json", 268, ""), MLXWhisperModelFile("weights.safetensors", 1613977612, "")}},
  };
  return catalog;
}

std::optional<MLXWhisperModelInfo> find(const std::vector<MLXWhisperModelInfo>& catalog, const std::string& id) {
  for (const MLXWhisperModelInfo& entry : catalog) {
    if (entry.id == id) return entry;
  }
  return std::nullopt;
}

bool isSafeComponent(const std::string& name) {
  if (name.empty() || name.front() == '.') return false;
  // The explicit length 3 keeps the NUL in the search set; taken from the literal alone, the
  // string would end before it.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool isSafeModelID(const std::string& id) {
  const std::size_t slash = id.find('/');
  if (slash == std::string::npos) return false;
  const std::string owner = id.substr(0, slash);
  const std::string name = id.substr(slash + 1);
  // The split is at the first slash, so "a/b/c" leaves "b/c" as the name and is refused here; "/b"
  // fails on its empty owner.
  return name.find('/') == std::string::npos && isSafeComponent(owner) && isSafeComponent(name);
}

bool isLowercaseHex(const std::string& text, std::size_t length) {
  if (text.size() != length) return false;
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace ModelCatalog
}  // namespace tovik
