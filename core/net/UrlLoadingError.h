#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "core/error/Error.h"
#include "core/error/ErrorCode.h"

namespace tovik {

// A URL-loading failure (ErrorCode::urlError's domain, code and description) that also names
// the host of the exchange it ended on: after a redirect that is the redirect's host, not the one
// the request was sent to.
class UrlLoadingError : public Error {
 public:
  UrlLoadingError(std::int64_t code, std::string description, std::string host)
      : Error("Error", std::nullopt, std::move(description), PlatformCode{ErrorCode::urlDomain, code}),
        host_(std::move(host)) {}

  const std::string& host() const noexcept { return host_; }

 private:
  std::string host_;
};

// The host a failure names as the one that failed; empty when it names none.
inline std::string failingHost(const std::exception& error) {
  const auto* named = dynamic_cast<const UrlLoadingError*>(&error);
  return named ? named->host() : std::string();
}

}  // namespace tovik
