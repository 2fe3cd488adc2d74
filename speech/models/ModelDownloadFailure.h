#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace tovik {

// Sorts any error of a model download into the kinds the user interface explains, with a
// stable dotted code for logs, statistics and problem reports. A cancellation is no failure.
class ModelDownloadFailure {
 public:
  enum class Kind { serverError, diskFull, other, noNetwork, serverUnreachable, checksumMismatch };

  static ModelDownloadFailure serverError(long status) { return {Kind::serverError, status, 0, {}}; }
  static ModelDownloadFailure diskFull(std::int64_t bytes) { return {Kind::diskFull, 0, bytes, {}}; }
  static ModelDownloadFailure other(std::string detail) { return {Kind::other, 0, 0, std::move(detail)}; }
  static ModelDownloadFailure noNetwork() { return {Kind::noNetwork, 0, 0, {}}; }
  // `host`: the one that could not be reached (after a redirect, the redirect's), when known.
  static ModelDownloadFailure serverUnreachable(std::string host = {}) {
    return {Kind::serverUnreachable, 0, 0, {}, std::move(host)};
  }
  static ModelDownloadFailure checksumMismatch() { return {Kind::checksumMismatch, 0, 0, {}}; }

  // None for a cancellation (of the task or of the transfer).
  static std::optional<ModelDownloadFailure> classify(const std::exception_ptr& error);
  // ENOSPC or EDQUOT anywhere along the chain of nested (underlying) errors.
  static bool isOutOfSpace(const std::exception_ptr& error);

  std::string code() const;

  Kind kind() const noexcept { return kind_; }
  long status() const noexcept { return status_; }
  std::int64_t bytes() const noexcept { return bytes_; }
  const std::string& detail() const noexcept { return detail_; }
  const std::string& host() const noexcept { return host_; }

  bool operator==(const ModelDownloadFailure&) const = default;

 private:
  ModelDownloadFailure(Kind kind, long status, std::int64_t bytes, std::string detail, std::string host = {})
      : kind_(kind), status_(status), bytes_(bytes), detail_(std::move(detail)), host_(std::move(host)) {}

  Kind kind_;
  long status_;
  std::int64_t bytes_;
  std::string detail_;
  std::string host_;
};

}  // namespace tovik
