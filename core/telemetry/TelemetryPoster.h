#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "core/net/HttpClient.h"
#include "core/telemetry/TelemetryEndpoint.h"

namespace tovik {

// Sends one encoded statistics document to the endpoint, blocking (call it on a worker
// thread). The transport's rules hold (https only, redirects only to https, verification on,
// no cookies); this adds the request itself: POST, "Content-Type: application/json", an empty
// "Expect:" (else libcurl waits a second for "100 Continue" on larger bodies) and the time-out.
class TelemetryPoster {
 public:
  static constexpr double defaultTimeoutSeconds = 30;

  explicit TelemetryPoster(std::shared_ptr<HttpClient> http, double timeoutSeconds = defaultTimeoutSeconds);

  // Delivered only when the endpoint, or the address a 307 or 308 sends the same POST to,
  // answers 200 to 299; another redirect, any failure, time-out or cancellation by `stop` is
  // simply not delivered. The reply's body is not read.
  bool post(const std::string& body, const EndpointUrl& endpoint, std::stop_token stop) const;

 private:
  std::shared_ptr<HttpClient> http_;
  double timeoutSeconds_;
};

}  // namespace tovik
