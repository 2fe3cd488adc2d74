#pragma once

#include <optional>
#include <string>

#include "core/net/HttpClient.h"

namespace tovik {

// HttpClient over libcurl (OpenSSL). One easy handle per request, so requests on different
// threads share nothing. The system's trust store is used unless a CA file is given (tests
// trust their own loopback certificate that way; verification itself is never turned off).
class CurlHttpClient final : public HttpClient {
 public:
  struct Options {
    std::optional<std::string> caFile;
    std::string userAgent = "Tovik";
  };

  CurlHttpClient();
  explicit CurlHttpClient(Options options);

  Response perform(const Request& request, const BodySink& sink, std::stop_token stop) override;

 private:
  Options options_;
};

}  // namespace tovik
