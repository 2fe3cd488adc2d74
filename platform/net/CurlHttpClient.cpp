#include "platform/net/CurlHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>

#include "core/error/Error.h"
#include "platform/net/CurlErrors.h"
#include "platform/net/CurlExchange.h"

namespace tovik {

namespace {

void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

constexpr long maxRedirects = 16;

long wholeSeconds(double seconds) { return std::max(1L, static_cast<long>(std::ceil(seconds))); }
long milliseconds(double seconds) { return std::max(1L, static_cast<long>(std::ceil(seconds * 1000))); }

// Every option of a request but its address, its total time limit and the exchange's callbacks.
void configure(CURL* easy, const HttpClient::Request& request, const CurlHttpClient::Options& options,
               curl_slist* headers, curl_slist* resolve, char* errorText) {
  // https only; redirects are followed by hand (so that none of their bodies is read), and one
  // to another scheme is refused by the next request.
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (options.caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile->c_str());
  curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str());
  if (headers) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  if (resolve) curl_easy_setopt(easy, CURLOPT_RESOLVE, resolve);
  if (request.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
  } else if (request.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // Idle limit: fewer than one byte per second for the whole idle period ends the transfer.
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.idleTimeoutSeconds));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, wholeSeconds(request.idleTimeoutSeconds));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
}

}  // namespace

CurlHttpClient::CurlHttpClient() : CurlHttpClient(Options{}) {}

CurlHttpClient::CurlHttpClient(Options options) : options_(std::move(options)) { initialiseOnce(); }

HttpClient::Response CurlHttpClient::perform(const Request& request, const BodySink& sink,
                                             std::stop_token stop) {
  if (stop.stop_requested()) throw CancellationError();
  // Declared before the handle, so that they outlive its cleanup.
  char errorText[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, ListDeleter> headers;
  for (const auto& [name, value] : request.headers) {
    curl_slist* extended = curl_slist_append(headers.get(), (name + ": " + value).c_str());
    if (!extended) throw std::bad_alloc();
    headers.release();
    headers.reset(extended);
  }
  std::unique_ptr<curl_slist, ListDeleter> resolve;
  for (const ResolveEntry& entry : options_.resolve) {
    const std::string line = entry.host + ":" + std::to_string(entry.port) + ":" + entry.address;
    curl_slist* extended = curl_slist_append(resolve.get(), line.c_str());
    if (!extended) throw std::bad_alloc();
    resolve.release();
    resolve.reset(extended);
  }
  // A request with a body is delivered only where it is accepted: a 301, 302 or 303 would send it
  // on as a GET without the body, and that answer would pass for the request's.
  const bool withBody = request.method == "POST";
  curl::Exchange exchange(sink, std::move(stop), withBody, request.bodyLimit);
  std::unique_ptr<CURL, EasyDeleter> easy;

  // The total limit holds for the request with every redirect followed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(request.totalTimeoutSeconds);
  std::string url = request.url;
  for (long redirects = 0;; ++redirects) {
    // Each exchange on a handle of its own. A redirect ended at its headers leaves, on HTTP/2,
    // its stream open on the connection the handle keeps for reuse, the body still coming, until
    // that handle is gone: its cleanup here closes the connection before the request goes on.
    easy.reset(curl_easy_init());
    if (!easy) throw std::bad_alloc();
    CURL* handle = easy.get();
    configure(handle, request, options_, headers.get(), resolve.get(), errorText);
    exchange.attach(handle);
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, milliseconds(left.count()));
    const Response response = exchange.perform(errorText);
    std::string next = exchange.redirect(url);
    if (next.empty()) return response;
    if (redirects == maxRedirects) {
      curl::throwUrlError(curl::urlCodeFor(CURLE_TOO_MANY_REDIRECTS, 0), curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS),
                          {});
    }
    url = std::move(next);
    errorText[0] = '\0';
  }
}

}  // namespace tovik
