#include "platform/net/CurlHttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>

#include "core/error/Error.h"
#include "core/error/ErrorCode.h"
#include "platform/net/CurlErrors.h"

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

// What the callbacks share with perform(); they run on perform()'s thread.
struct Transfer {
  CURL* easy = nullptr;
  const HttpClient::BodySink* sink = nullptr;
  std::stop_token stop;
  bool cancelled = false;
  std::exception_ptr sinkError;
  bool redirectsByHand = false;  // the body of a redirect to follow is not the answer's
};

// The redirects that send the same request, body and all, again.
bool keepsBody(long status) { return status == 307 || status == 308; }

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t length = size * count;
  if (transfer->stop.stop_requested()) {
    transfer->cancelled = true;
    return 0;
  }
  long status = 0;
  curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
  if (transfer->redirectsByHand && keepsBody(status)) return length;
  try {
    (*transfer->sink)(status, std::string_view(data, length));
  } catch (...) {
    transfer->sinkError = std::current_exception();
    return 0;
  }
  return length;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (!transfer->stop.stop_requested()) return 0;
  transfer->cancelled = true;
  return 1;
}

[[noreturn]] void throwSinkError(const std::exception_ptr& error, const std::string& detail) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error&) {
    std::throw_with_nested(ErrorCode::urlError(
        curl::UrlCode::cannotWriteToFile, curl::describe(curl::UrlCode::cannotWriteToFile, detail)));
  }
}

constexpr long maxRedirects = 16;

// One exchange on the prepared handle; its final status and address.
HttpClient::Response performOnce(Transfer& transfer, const char* errorText) {
  CURL* handle = transfer.easy;
  const CURLcode result = curl_easy_perform(handle);
  if (transfer.cancelled) throw CancellationError();
  const std::string detail = errorText[0] ? errorText : curl_easy_strerror(result);
  if (transfer.sinkError) {
    if (result == CURLE_WRITE_ERROR) throwSinkError(transfer.sinkError, detail);
  }
  if (result != CURLE_OK) {
    long osErrno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &osErrno);
    const std::int64_t code = curl::urlCodeFor(result, osErrno);
    throw ErrorCode::urlError(code, curl::describe(code, detail));
  }
  HttpClient::Response response;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
  char* effective = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) {
    response.url = effective;
  }
  return response;
}

long wholeSeconds(double seconds) { return std::max(1L, static_cast<long>(std::ceil(seconds))); }
long milliseconds(double seconds) { return std::max(1L, static_cast<long>(std::ceil(seconds * 1000))); }

// Every option of a request but its address and its total time limit.
void configure(Transfer& transfer, const HttpClient::Request& request, const CurlHttpClient::Options& options,
               curl_slist* headers, curl_slist* resolve, char* errorText) {
  // https only, and a redirect to anything else is refused rather than followed.
  curl_easy_setopt(transfer.easy, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(transfer.easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(transfer.easy, CURLOPT_FOLLOWLOCATION, transfer.redirectsByHand ? 0L : 1L);
  curl_easy_setopt(transfer.easy, CURLOPT_MAXREDIRS, maxRedirects);
  curl_easy_setopt(transfer.easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(transfer.easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(transfer.easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  if (options.caFile) curl_easy_setopt(transfer.easy, CURLOPT_CAINFO, options.caFile->c_str());
  curl_easy_setopt(transfer.easy, CURLOPT_USERAGENT, options.userAgent.c_str());
  if (headers) curl_easy_setopt(transfer.easy, CURLOPT_HTTPHEADER, headers);
  if (resolve) curl_easy_setopt(transfer.easy, CURLOPT_RESOLVE, resolve);
  if (request.method == "POST") {
    curl_easy_setopt(transfer.easy, CURLOPT_POST, 1L);
    curl_easy_setopt(transfer.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(transfer.easy, CURLOPT_POSTFIELDS, request.body.data());
  } else if (request.method != "GET") {
    curl_easy_setopt(transfer.easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  // Idle limit: fewer than one byte per second for the whole idle period ends the transfer.
  curl_easy_setopt(transfer.easy, CURLOPT_CONNECTTIMEOUT_MS, milliseconds(request.idleTimeoutSeconds));
  curl_easy_setopt(transfer.easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(transfer.easy, CURLOPT_LOW_SPEED_TIME, wholeSeconds(request.idleTimeoutSeconds));
  curl_easy_setopt(transfer.easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(transfer.easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(transfer.easy, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(transfer.easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(transfer.easy, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(transfer.easy, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(transfer.easy, CURLOPT_ERRORBUFFER, errorText);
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
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) throw std::bad_alloc();
  CURL* handle = easy.get();
  // A request with a body is delivered only where it is accepted: curl would send a 301, 302 or
  // 303 on as a GET without the body, and its answer would pass for the request's.
  const bool withBody = request.method == "POST";
  Transfer transfer{handle, &sink, std::move(stop), false, nullptr, withBody};

  configure(transfer, request, options_, headers.get(), resolve.get(), errorText);

  // The total limit holds for the request with every redirect followed by hand.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(request.totalTimeoutSeconds);
  std::string url = request.url;
  Response response;
  for (long redirects = 0;; ++redirects) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, milliseconds(left.count()));
    response = performOnce(transfer, errorText);
    char* location = nullptr;
    if (!withBody || !keepsBody(response.status) ||
        curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) {
      return response;
    }
    if (redirects == maxRedirects) {
      const std::int64_t code = curl::urlCodeFor(CURLE_TOO_MANY_REDIRECTS, 0);
      throw ErrorCode::urlError(code, curl::describe(code, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)));
    }
    url = location;
    errorText[0] = '\0';
  }
}

}  // namespace tovik
