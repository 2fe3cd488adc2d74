/*
 * Turns one encoded document into one blocking POST and reduces the outcome to a bool. Each call
 * builds its own request and changes no member.
 */
#include "core/telemetry/TelemetryPoster.h"

#include <exception>
#include <utility>

namespace tovik {

TelemetryPoster::TelemetryPoster(std::shared_ptr<HttpClient> http, double timeoutSeconds)
    : http_(std::move(http)), timeoutSeconds_(timeoutSeconds) {}

bool TelemetryPoster::post(const std::string& body, const EndpointUrl& endpoint, std::stop_token stop) const {
  // Without a client nothing is sent, which the caller sees as not delivered.
  if (!http_) return false;
  HttpClient::Request request;
  request.method = "POST";
  request.url = endpoint.text;
  request.headers = {{"Content-Type", "application/json"}, {"Expect", ""}};
  request.body = body;
  // One value limits both a stalled connection and the whole exchange.
  request.idleTimeoutSeconds = timeoutSeconds_;
  request.totalTimeoutSeconds = timeoutSeconds_;
  request.bodyLimit = 0;  // the status is the whole answer: a 2xx is the delivery
  try {
    // The callback discards whatever body bytes it is handed.
    const HttpClient::Response response = http_->perform(request, [](long, std::string_view) {}, std::move(stop));
    return response.status >= 200 && response.status <= 299;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tovik
