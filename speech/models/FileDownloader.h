#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>

#include "speech/models/HubListing.h"
#include "speech/models/ModelCatalog.h"

namespace tovik {

class Clock;
class HttpClient;

// Ends a transfer from the hub whose answer is not 200 (from the body sink at its first bytes,
// and after the transfer for an answer without a body): throws
// MLXWhisperModelError::httpStatus with the request's `url`. An error page, from the hub or a
// proxy in between, is never the file or the listing, and it may not end.
void refuseErrorAnswer(long status, const std::string& url);

// Fetches one model file, blocking, on the calling (worker) thread. The body streams into
// "<target>.download" beside the target; once complete it is flushed, checked by size and
// digest, renamed over the target and the folder flushed. Any failure or cancellation
// removes the partial file and leaves the target as it was.
class FileDownloader {
 public:
  using ByteProgress = std::function<void(std::int64_t bytesWritten)>;

  FileDownloader(HttpClient& http, Clock& clock) : http_(http), clock_(clock) {}

  // Answers the SHA-256 of the installed file (for the install marker).
  std::string download(const std::string& url, const std::filesystem::path& target, const MLXWhisperModelFile& file,
                       const ExpectedDigest& digest, const ByteProgress& onProgress, std::stop_token stop);

  // The digest check of a file on disk; answers its SHA-256 when it matches, else empty.
  static std::string verifiedSHA256(const std::filesystem::path& file, const ExpectedDigest& digest);

 private:
  HttpClient& http_;
  Clock& clock_;
};

}  // namespace tovik
