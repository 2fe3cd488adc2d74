#pragma once

#include <filesystem>
#include <stop_token>
#include <string>

#include "speech/models/HubListing.h"
#include "speech/models/MLXWhisperModelManager.h"

namespace tovik {

// The blocking body of MLXWhisperModelManager::download, run on a worker thread under the
// model's lock: look the model up; done when installed; otherwise establish every file's
// expected digest (the entry's own, else the hub's listing of the pinned revision), keep the
// files already present and intact, check the free space, fetch the missing ones one after
// another and write the marker last. Progress is one fraction for the whole model, never
// above 1.0; 1.0 comes after the marker. A failed or cancelled run keeps the files verified
// so far, so the next run fetches only what is still missing.
class ModelInstaller {
 public:
  explicit ModelInstaller(const MLXWhisperModelManager& manager) : manager_(manager) {}

  std::filesystem::path install(const std::string& id, const MLXWhisperModelManager::Progress& progress,
                                std::stop_token stop) const;

 private:
  std::vector<ExpectedDigest> expectedDigests(const MLXWhisperModelInfo& entry, std::stop_token stop) const;

  const MLXWhisperModelManager& manager_;
};

}  // namespace tovik
