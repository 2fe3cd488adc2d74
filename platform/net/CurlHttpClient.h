#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/net/HttpClient.h"

namespace tovik {

// HttpClient over libcurl (OpenSSL). A fresh easy handle for each exchange of a request (the
// request and each redirect it follows), so requests on different threads share nothing and no
// connection outlives the exchange it served. The system's trust store is used unless a CA file is given (tests
// trust their own loopback certificate that way; verification itself is never turned off).
class CurlHttpClient final : public HttpClient {
 public:
  // A fixed address for one host and port, used instead of asking the resolver (tests send
  // a named endpoint to the loopback server this way).
  struct ResolveEntry {
    std::string host;
    int port = 443;
    std::string address;
  };

  struct Options {
    std::optional<std::string> caFile;
    std::string userAgent = "Tovik";
    std::vector<ResolveEntry> resolve = {};
  };

  CurlHttpClient();
  explicit CurlHttpClient(Options options);

  Response perform(const Request& request, const BodySink& sink, std::stop_token stop) override;

 private:
  Options options_;
};

}  // namespace tovik
