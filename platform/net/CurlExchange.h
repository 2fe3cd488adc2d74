#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <exception>
#include <stop_token>
#include <string>

#include "core/net/HttpClient.h"

namespace tovik::curl {

// The exchanges of one request (the request, and each redirect of it) on prepared easy handles,
// and the bounds on what is read of an answer: the callbacks end the transfer at a redirect's
// headers and at a body's bound, and perform() takes those ends for the answer they are, not for
// a failure.
class Exchange {
 public:
  Exchange(const HttpClient::BodySink& sink, std::stop_token stop, bool withBody, std::uint64_t bodyLimit);
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Installs the callbacks on the handle of the next transfers; the exchange must outlive them.
  void attach(CURL* easy);

  // Runs the transfer to the handle's address; its answer, or the URL-loading error, the sink's
  // error, or CancellationError.
  HttpClient::Response perform(const char* errorText);

  // The address the last answer sends the request on to, resolved against `base`; empty when
  // that answer is the final one.
  std::string redirect(const std::string& base) const;

 private:
  static size_t onHeader(char* data, size_t size, size_t count, void* user);
  static size_t onBody(char* data, size_t size, size_t count, void* user);
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
  void headersEnded();

  CURL* easy_ = nullptr;
  const HttpClient::BodySink& sink_;
  std::stop_token stop_;
  bool withBody_;  // only 307 and 308 repeat a body
  std::uint64_t bodyLimit_;

  // The answer being read.
  long status_ = 0;
  bool headersDone_ = false;
  std::string location_;
  bool follow_ = false;
  std::uint64_t bodyLeft_ = 0;
  bool bodyCut_ = false;
  bool endedHere_ = false;  // by a callback, at a bound: an answer, not a failure
  bool cancelled_ = false;
  std::exception_ptr sinkError_;
};

}  // namespace tovik::curl
