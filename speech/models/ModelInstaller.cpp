/*
 * Installs a catalogue model and wraps that blocking work in a task. The task keeps its own copies
 * of the manager, id and callback, moves to a worker queue and runs the install there. Files and
 * their expected digests are matched by position, so both lists must keep the entry's order. The
 * marker is written once every file has a verified digest, and the file identities are added to it
 * afterwards.
 */
#include "speech/models/ModelInstaller.h"

#include <algorithm>
#include <stdexcept>

#include "core/async/SerialQueue.h"
#include "core/error/Error.h"
#include "core/net/HttpClient.h"
#include "speech/models/FileDownloader.h"
#include "speech/models/HubListing.h"
#include "speech/models/MLXWhisperModelError.h"
#include "speech/models/ModelFiles.h"
#include "speech/models/ModelLocks.h"
#include "speech/models/ModelURL.h"

namespace tovik {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t listingLimit = 8u << 20;

void report(const MLXWhisperModelManager::Progress& progress, double fraction) {
  if (progress) progress(fraction);
}

struct Pending {
  std::size_t index;
  fs::path target;
};

}  // namespace

// install reads the result by file index, so it needs one digest per file in the order of
// `entry.files`.
std::vector<ExpectedDigest> ModelInstaller::expectedDigests(const MLXWhisperModelInfo& entry,
                                                            std::stop_token stop) const {
  if (entry.carriesDigests()) return HubListing::fromCatalog(entry);
  HttpClient::Request request;
  request.url = HubListing::url(manager_.endpoint, entry.id, entry.revision);
  request.bodyLimit = listingLimit;
  std::string body;
  // Without the published digests nothing can be verified: a listing that cannot be had or read
  // fails closed, as the server's failure (no file was fetched, so none can be damaged).
  const HttpClient::Response response = manager_.http->perform(
      request,
      [&](long status, std::string_view bytes) {
        // The status is looked at before the bytes are kept, so that an error page is not
        // collected as a listing.
        refuseErrorAnswer(status, request.url);
        body.append(bytes);
      },
      std::move(stop));
  // Also covers an answer whose status the handler did not see, such as one without body bytes.
  refuseErrorAnswer(response.status, request.url);
  if (response.bodyCut) throw MLXWhisperModelError::invalidResponse(request.url);
  return HubListing::parse(body, entry, request.url);
}

fs::path ModelInstaller::install(const std::string& id, const MLXWhisperModelManager::Progress& progress,
                                 std::stop_token stop) const {
  const std::optional<MLXWhisperModelInfo> entry = manager_.entry(id);
  // The id becomes a lock key, a folder and part of the address, so its form is checked before all
  // three, even for an entry from an overriding catalogue. The split at the slash further down
  // relies on this.
  if (!entry || !ModelCatalog::isSafeModelID(id)) throw MLXWhisperModelError::modelNotFound(id);
  // Taken before the installed check: a second call for the same id waits here, then finds the
  // first one's result.
  ModelLock lock(id);
  const fs::path folder = manager_.directory(id);
  if (manager_.isInstalled(id)) {
    report(progress, 1.0);
    return folder;
  }
  if (!manager_.http) throw std::logic_error("MLXWhisperModelManager::download needs an HttpClient");
  fs::create_directories(folder);

  // Run only for its exception: one unsafe name stops the install before anything is requested
  // from the hub.
  for (const MLXWhisperModelFile& file : entry->files) ModelFiles::safeTarget(file.name, folder);
  const std::vector<ExpectedDigest> digests = expectedDigests(*entry, stop);

  std::map<std::string, std::string> markerDigests;
  std::vector<Pending> missing;
  for (std::size_t i = 0; i < entry->files.size(); ++i) {
    const MLXWhisperModelFile& file = entry->files[i];
    const fs::path target = ModelFiles::safeTarget(file.name, folder);
    std::string sha;
    // The cheap size comparison comes first, so a partial file is not hashed; a missing file has
    // no size and never matches.
    if (ModelFiles::fileSize(target) == file.size) {
      try {
        sha = FileDownloader::verifiedSHA256(target, digests[i]);
      } catch (const std::system_error&) {
        // Unreadable: fetched again like a damaged copy.
      }
    }
    // `sha` is empty for a file that is missing, of another size or unreadable, and an empty
    // answer from the verification counts the same: fetch it.
    if (sha.empty()) {
      missing.push_back({i, target});
    } else {
      markerDigests[file.name] = sha;
    }
  }

  std::int64_t total = 0;
  for (const Pending& pending : missing) total += entry->files[pending.index].size;
  // Keeps the progress divisor above zero when the missing files add up to 0 bytes.
  total = std::max<std::int64_t>(total, 1);
  // Asks for 5 percent more than the files need: 863659497 missing bytes require 906842471 free.
  // The check is skipped when the free space cannot be read, and the error carries the total
  // without the reserve.
  if (std::optional<std::int64_t> free = manager_.freeSpace(folder); free && *free < total + total / 20) {
    throw MLXWhisperModelError::notEnoughSpace(total);
  }

  report(progress, 0.0);
  FileDownloader downloader(*manager_.http, manager_.effectiveClock());
  std::int64_t done = 0;
  for (const Pending& pending : missing) {
    if (stop.stop_requested()) throw CancellationError();
    const MLXWhisperModelFile& file = entry->files[pending.index];
    const std::size_t slash = id.find('/');
    // The remote name goes into the address and the local one into the target: the 8-bit weights
    // are requested as model.safetensors and stored as weights.safetensors.
    const std::string url = ModelURL::appendingSegments(
        manager_.endpoint, {id.substr(0, slash), id.substr(slash + 1), "resolve", entry->revision, file.remoteName});
    auto onBytes = [&](std::int64_t bytes) {
      report(progress, std::min(static_cast<double>(done + bytes) / static_cast<double>(total), 1.0));
    };
    markerDigests[file.name] = downloader.download(url, pending.target, file, digests[pending.index], onBytes, stop);
    // Advances by the catalogue size, the same figure that went into `total`, so the finished
    // files add up to exactly 1.0.
    done += file.size;
  }

  std::vector<std::string> names;
  for (const MLXWhisperModelFile& file : entry->files) names.push_back(file.name);
  // By now `markerDigests` has an entry for each file, kept or fetched. Any earlier exception
  // skips this write.
  manager_.writeMarker(folder, id, entry->revision, names, {}, markerDigests);
  // The files as their digests were verified: a later change of any is hashed before use.
  std::vector<std::pair<std::string, ModelIntegrity::FileIdentity>> verified;
  for (const std::string& name : names) {
    if (auto identity = ModelIntegrity::identityOf(folder / name)) verified.emplace_back(name, *identity);
  }
  try {
    // Has to follow writeMarker: record adds to an existing marker and throws when it cannot read
    // one.
    ModelIntegrity::record(folder, verified);
  } catch (const std::exception&) {
    // Installed all the same: the first load hashes the files once more.
  }
  report(progress, 1.0);
  return folder;
}

namespace {

// Parameters are taken by value so that they live in the coroutine frame; the pointers below stay
// valid across the hop even if the caller's objects are gone.
Task<fs::path> runDownload(MLXWhisperModelManager manager, std::string id, MLXWhisperModelManager::Progress progress) {
  std::stop_token stop = co_await currentStopToken;
  SerialQueue worker("app.tovik.download");
  // Pointers only: g++ 12 may destroy the hop's function twice, which is harmless only for
  // captures without destructors.
  const MLXWhisperModelManager* owner = &manager;
  const std::string* model = &id;
  const MLXWhisperModelManager::Progress* report = &progress;
  const std::stop_token* token = &stop;
  fs::path folder = co_await worker.run([owner, model, report, token] {
    return ModelInstaller(*owner).install(*model, *report, *token);
  });
  co_return folder;
}

}  // namespace

// Not a coroutine itself: `*this` is copied during the call, so the returned task does not refer
// back to this manager.
Task<fs::path> MLXWhisperModelManager::download(std::string id, Progress progress) const {
  return runDownload(*this, std::move(id), std::move(progress));
}

}  // namespace tovik
