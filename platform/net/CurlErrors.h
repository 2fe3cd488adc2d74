#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>

namespace tovik::curl {

// URL-loading codes the network layer reports (the negative codes of ErrorCode::urlError).
namespace UrlCode {
inline constexpr std::int64_t unknown = -1;
inline constexpr std::int64_t timedOut = -1001;
inline constexpr std::int64_t unsupportedURL = -1002;
inline constexpr std::int64_t cannotFindHost = -1003;
inline constexpr std::int64_t cannotConnectToHost = -1004;
inline constexpr std::int64_t networkConnectionLost = -1005;
inline constexpr std::int64_t httpTooManyRedirects = -1007;
inline constexpr std::int64_t notConnectedToInternet = -1009;
inline constexpr std::int64_t badServerResponse = -1011;
inline constexpr std::int64_t cannotParseResponse = -1017;
inline constexpr std::int64_t cannotDecodeRawData = -1015;
inline constexpr std::int64_t secureConnectionRequired = -1022;
inline constexpr std::int64_t badURL = -1000;
inline constexpr std::int64_t secureConnectionFailed = -1200;
inline constexpr std::int64_t serverCertificateUntrusted = -1202;
inline constexpr std::int64_t cannotWriteToFile = -3003;
}  // namespace UrlCode

// How far a failed transfer got with its server, as libcurl keeps it.
struct Reached {
  bool secured = false;   // the TLS handshake completed
  bool answered = false;  // bytes of an answer arrived: its status line at least

  static Reached of(CURL* easy);
};

// The one table from a libcurl failure to a URL-loading code. `osErrno` is the transfer's
// CURLINFO_OS_ERRNO: it tells an unreachable network from a refused connection, and a connection
// reset from an answer that could not be read. What `reached` tells sorts out the failures
// that only a server that answered wrongly explains: those are never the user's connection.
std::int64_t urlCodeFor(CURLcode code, long osErrno, const Reached& reached = {});

// The Russian description of a URL-loading failure, with libcurl's own detail appended.
std::string describe(std::int64_t urlCode, const std::string& detail);

// Throws the URL-loading failure `urlCode`, described with `detail`, naming the host of the
// exchange it ended (UrlLoadingError).
[[noreturn]] void throwUrlError(std::int64_t urlCode, const std::string& detail, const std::string& host);

}  // namespace tovik::curl
