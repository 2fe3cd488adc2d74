#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovik {

// The program's one road to the network: blocking HTTPS requests, made on a worker thread.
// Every implementation keeps the same rules: https only, for the request and for every
// redirect it follows; the server's certificate always verified; "User-Agent: Tovik"; no
// cookies, no cache. A POST follows only the redirects that repeat it with its body (307, 308);
// any other redirect is its answer, so that a body is never taken as delivered where nobody
// received it. Failures are thrown as URL-loading errors (UrlLoadingError) with the negative
// URL-loading codes and the host of the exchange that failed, the cause (an errno) nested where
// one exists; a request whose stop token fires ends with CancellationError.
//
// A body is read only as far as the caller takes it, since a server may send one that never
// ends: a redirect is followed as soon as its headers arrive, none of its body read; an answer
// that is not a success is read to `errorBodyLimit` at most; a success to the request's
// `bodyLimit`. Past its bound the transfer ends, as that answer, with `bodyCut` set.
class HttpClient {
 public:
  static constexpr std::uint64_t errorBodyLimit = 64 * 1024;

  struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                 // sent when not empty (POST)
    double idleTimeoutSeconds = 60;   // no byte moved for this long: timed out
    double totalTimeoutSeconds = 21600;
    // The most bytes of a successful answer's body the caller takes; 0 takes the status alone
    // (the transfer ends at the answer's headers).
    std::uint64_t bodyLimit = std::numeric_limits<std::uint64_t>::max();
  };

  struct Response {
    long status = 0;
    std::string url;       // after the redirects followed
    bool bodyCut = false;  // bytes past the body's bound arrived, and the rest was not read
  };

  // Receives the final answer's body, as far as it is read, in arrival order, with its status. A
  // std::system_error thrown from it ends the transfer as a failed write (-3003, the error
  // nested); any other exception ends the transfer and is thrown unchanged.
  using BodySink = std::function<void(long status, std::string_view bytes)>;

  virtual ~HttpClient() = default;

  virtual Response perform(const Request& request, const BodySink& sink, std::stop_token stop) = 0;
};

// Whether a URL-loading failure means that a server answered, only not usably: a redirect loop
// (-1007), a redirect off https (-1022: the program's own addresses are https, so only a
// redirect leads there), an answer that cannot be read (-1011: a close before any answer, an
// HTTP/2 stream reset or ended short, a chunk or a header that cannot be read, a redirect to no
// address; -1014, -1015), an answer that is no HTTP (-1017). Such a failure is the server's,
// never the user's connection.
constexpr bool serverAnsweredWrongly(std::int64_t urlCode) {
  switch (urlCode) {
    case -1007: case -1011: case -1014: case -1015: case -1017: case -1022: return true;
    default: return false;
  }
}

}  // namespace tovik
