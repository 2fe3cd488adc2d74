/*
 * Runs HTTP transfers on a libcurl handle and turns what the callbacks saw into a response, a
 * redirect address or an exception. attach() points the callbacks at the exchange, perform()
 * resets the state of the last answer and blocks in libcurl, and redirect() then reads what that
 * answer left behind. While the transfer runs, the header callback settles how many body bytes may
 * be read and the body callback passes them to the sink. A callback that ends the transfer early
 * leaves the reason in a member, since libcurl itself reports only a write error or an abort.
 */
#include "platform/net/CurlExchange.h"

#include <strings.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <system_error>

#include "core/error/Error.h"
#include "core/net/UrlLoadingError.h"
#include "platform/net/CurlErrors.h"

namespace tovik::curl {

namespace {

bool isRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }
bool keepsBody(long status) { return status == 307 || status == 308; }
bool isSuccess(long status) { return status >= 200 && status <= 299; }

// Header names are case-insensitive, and HTTP/2 delivers them in lower case. The size check keeps
// the comparison inside the text, which libcurl does not end with a null.
bool startsWithCaseless(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

struct UrlDeleter {
  void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

// The host of an address; empty when it has none that can be read.
std::string hostOf(const char* address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  char* host = nullptr;
  // The flag lets an address with a scheme libcurl cannot serve still yield its host for the
  // error.
  if (!url || !address || curl_url_set(url.get(), CURLUPART_URL, address, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) {
    return {};
  }
  std::string text(host);
  curl_free(host);
  return text;
}

// Only a std::system_error becomes a cannotWriteToFile failure, with the original nested inside.
// Any other exception of the sink passes through to the caller as it was.
[[noreturn]] void throwSinkError(const std::exception_ptr& error, const std::string& detail, const std::string& host) {
  try {
    std::rethrow_exception(error);
  } catch (const std::system_error&) {
    std::throw_with_nested(
        UrlLoadingError(UrlCode::cannotWriteToFile, describe(UrlCode::cannotWriteToFile, detail), host));
  }
}

}  // namespace

Exchange::Exchange(const HttpClient::BodySink& sink, std::stop_token stop, bool withBody, std::uint64_t bodyLimit)
    : sink_(sink), stop_(std::move(stop)), withBody_(withBody), bodyLimit_(bodyLimit) {}

void Exchange::attach(CURL* easy) {
  easy_ = easy;
  // The answer's own headers only: a proxy's answer to CONNECT is not the server's.
  curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
}

size_t Exchange::onHeader(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  if (startsWithCaseless(line, "HTTP/")) {
    // A new answer: an interim one (100 Continue) comes before the final one.
    exchange->headersDone_ = false;
    exchange->location_.clear();
  } else if (exchange->headersDone_) {
    // Trailers after a chunked body: the answer is already judged.
  } else if (trimmed(line).empty()) {
    exchange->headersEnded();
    // Taking fewer bytes than offered makes libcurl stop with CURLE_WRITE_ERROR, which perform()
    // accepts because endedHere_ is set.
    if (exchange->endedHere_) return 0;
  } else if (exchange->location_.empty() && startsWithCaseless(line, "location:")) {
    // Nine is the length of "location:", so "Location: /a" leaves "/a". The first such header of
    // an answer wins.
    exchange->location_ = trimmed(line.substr(9));
  }
  return line.size();
}

// Judges the answer once its headers are in: a redirect to follow, or how much of its body to read.
void Exchange::headersEnded() {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return;  // interim; the final answer follows
  headersDone_ = true;
  status_ = status;
  // A 302 with a location is followed for a request without a body, but is the final answer to one
  // with a body.
  follow_ = !location_.empty() && (withBody_ ? keepsBody(status) : isRedirect(status));
  // A 200 may fill the whole bodyLimit_, a 404 at most errorBodyLimit, and a redirect nothing. A
  // bound of zero ends the transfer at the headers, with bodyCut_ still false.
  bodyLeft_ = follow_ ? 0 : isSuccess(status) ? bodyLimit_ : std::min(bodyLimit_, HttpClient::errorBodyLimit);
  endedHere_ = bodyLeft_ == 0;
}

size_t Exchange::onBody(char* data, size_t size, size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (exchange->stop_.stop_requested()) {
    exchange->cancelled_ = true;
    return 0;
  }
  // With 10 bytes left and a chunk of 16, the sink gets 10 and the transfer ends as cut. A body
  // that ends exactly at the bound is not cut, since no further chunk comes.
  const size_t taken = static_cast<size_t>(std::min<std::uint64_t>(length, exchange->bodyLeft_));
  if (taken > 0) {
    try {
      exchange->sink_(exchange->status_, std::string_view(data, taken));
    } catch (...) {
      // An exception must not unwind through libcurl's C frames, so it is kept for perform() to
      // throw.
      exchange->sinkError_ = std::current_exception();
      return 0;
    }
    exchange->bodyLeft_ -= taken;
  }
  if (taken == length) return length;
  exchange->bodyCut_ = true;
  exchange->endedHere_ = true;
  return 0;
}

int Exchange::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* exchange = static_cast<Exchange*>(user);
  if (!exchange->stop_.stop_requested()) return 0;
  exchange->cancelled_ = true;
  // Any value but zero makes libcurl abort the transfer, so a stop is noticed even while no data
  // arrives.
  return 1;
}

HttpClient::Response Exchange::perform(const char* errorText) {
  // cancelled_ and sinkError_ are not reset, because either one ends the whole request.
  status_ = 0;
  headersDone_ = false;
  location_.clear();
  follow_ = false;
  bodyLeft_ = 0;
  bodyCut_ = false;
  endedHere_ = false;
  const CURLcode result = curl_easy_perform(easy_);
  // Tested before the result, where a stop would look like an ordinary write error or abort.
  if (cancelled_) throw CancellationError();
  const std::string detail = errorText[0] ? errorText : curl_easy_strerror(result);
  char* effective = nullptr;
  if (curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK) effective = nullptr;
  if (sinkError_ && result == CURLE_WRITE_ERROR) throwSinkError(sinkError_, detail, hostOf(effective));
  if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && endedHere_)) {
    long osErrno = 0;
    curl_easy_getinfo(easy_, CURLINFO_OS_ERRNO, &osErrno);
    throwUrlError(urlCodeFor(result, osErrno, Reached::of(easy_)), detail, hostOf(effective));
  }
  HttpClient::Response response;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &response.status);
  if (effective) response.url = effective;
  response.bodyCut = bodyCut_;
  return response;
}

std::string Exchange::redirect(const std::string& base) const {
  if (!follow_) return {};
  // Resolved as libcurl resolves the redirects it follows itself; another scheme is kept, for the
  // next request to refuse. A location that is no address is the server's wrong answer.
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) throw std::bad_alloc();
  char* text = nullptr;
  // Setting a relative location on a handle that already holds the base resolves it: "z" against
  // the path "/x/y" gives "/x/z".
  if (curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location_.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) {
    throwUrlError(UrlCode::badServerResponse, "Location: " + location_, hostOf(base.c_str()));
  }
  std::string resolved(text);
  curl_free(text);
  return resolved;
}

}  // namespace tovik::curl
