#include "platform/net/CurlErrors.h"

#include <cerrno>
#include <optional>

#include "core/net/UrlLoadingError.h"

namespace tovik::curl {

namespace {

struct Row {
  CURLcode code;
  std::int64_t urlCode;
};

constexpr Row table[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, UrlCode::secureConnectionRequired},
    {CURLE_URL_MALFORMAT, UrlCode::badURL},
    {CURLE_COULDNT_RESOLVE_PROXY, UrlCode::cannotFindHost},
    {CURLE_COULDNT_RESOLVE_HOST, UrlCode::cannotFindHost},
    {CURLE_COULDNT_CONNECT, UrlCode::cannotConnectToHost},
    {CURLE_OPERATION_TIMEDOUT, UrlCode::timedOut},
    {CURLE_SSL_CONNECT_ERROR, UrlCode::secureConnectionFailed},
    {CURLE_SSL_CERTPROBLEM, UrlCode::secureConnectionFailed},
    {CURLE_SSL_CIPHER, UrlCode::secureConnectionFailed},
    {CURLE_SSL_CACERT_BADFILE, UrlCode::secureConnectionFailed},
    {CURLE_SSL_ISSUER_ERROR, UrlCode::secureConnectionFailed},
    {CURLE_SSL_CRL_BADFILE, UrlCode::secureConnectionFailed},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, UrlCode::serverCertificateUntrusted},
    {CURLE_PEER_FAILED_VERIFICATION, UrlCode::serverCertificateUntrusted},
    {CURLE_PARTIAL_FILE, UrlCode::networkConnectionLost},
    {CURLE_RECV_ERROR, UrlCode::networkConnectionLost},
    {CURLE_SEND_ERROR, UrlCode::networkConnectionLost},
    {CURLE_GOT_NOTHING, UrlCode::networkConnectionLost},
    {CURLE_HTTP2_STREAM, UrlCode::networkConnectionLost},
    {CURLE_WEIRD_SERVER_REPLY, UrlCode::badServerResponse},
    {CURLE_HTTP2, UrlCode::badServerResponse},
    {CURLE_BAD_CONTENT_ENCODING, UrlCode::cannotDecodeRawData},
    {CURLE_TOO_MANY_REDIRECTS, UrlCode::httpTooManyRedirects},
    {CURLE_WRITE_ERROR, UrlCode::cannotWriteToFile},
};

// A failure after the TLS handshake that only the server's answer explains. A connection cut
// or reset once an answer came may be the network's, and stays the connection's.
std::optional<std::int64_t> wrongAnswerCode(CURLcode code, long osErrno, const Reached& reached) {
  if (!reached.secured) return std::nullopt;
  switch (code) {
    // Bytes that are no HTTP (libcurl's HTTP/0.9): an address of another scheme is refused
    // before any connection, so only a server that was reached sent them.
    case CURLE_UNSUPPORTED_PROTOCOL: return UrlCode::cannotParseResponse;
    // The server closed the connection without an answer (or, after HTTP/2 was agreed, sent no
    // HTTP/2 at all, which libcurl reports the same way).
    case CURLE_GOT_NOTHING: return UrlCode::badServerResponse;
    // HTTP/2: the connection ended before any answer.
    case CURLE_PARTIAL_FILE:
      if (!reached.answered) return UrlCode::badServerResponse;
      return std::nullopt;
    // An HTTP/2 stream ended in error: reset by the server, or ended short of its content-length
    // (libcurl tells the two apart only in its text, and a short end may come before the headers
    // are handed on). Either is a frame only the server can send inside its TLS; a network's
    // reset ends the connection instead.
    case CURLE_HTTP2_STREAM: return UrlCode::badServerResponse;
    // The answer came but its framing could not be read (a chunk size that is no number); a
    // connection the network reset carries its errno.
    case CURLE_RECV_ERROR:
      if (reached.answered && osErrno == 0) return UrlCode::badServerResponse;
      return std::nullopt;
    // A header line past libcurl's bound.
    case CURLE_OUT_OF_MEMORY:
      if (reached.answered) return UrlCode::badServerResponse;
      return std::nullopt;
    default: return std::nullopt;
  }
}

}  // namespace

Reached Reached::of(CURL* easy) {
  curl_off_t handshake = 0;
  long headerBytes = 0;
  Reached reached;
  reached.secured = curl_easy_getinfo(easy, CURLINFO_APPCONNECT_TIME_T, &handshake) == CURLE_OK && handshake > 0;
  reached.answered = curl_easy_getinfo(easy, CURLINFO_HEADER_SIZE, &headerBytes) == CURLE_OK && headerBytes > 0;
  return reached;
}

std::int64_t urlCodeFor(CURLcode code, long osErrno, const Reached& reached) {
  if (std::optional<std::int64_t> wrong = wrongAnswerCode(code, osErrno, reached)) return *wrong;
  if (code == CURLE_COULDNT_CONNECT && (osErrno == ENETUNREACH || osErrno == EHOSTUNREACH)) {
    return UrlCode::notConnectedToInternet;
  }
  for (const Row& row : table) {
    if (row.code == code) return row.urlCode;
  }
  return UrlCode::unknown;
}

std::string describe(std::int64_t urlCode, const std::string& detail) {
  std::string text;
  switch (urlCode) {
    case UrlCode::cannotFindHost: text = "Не удалось найти сервер."; break;
    case UrlCode::cannotConnectToHost: text = "Не удалось подключиться к серверу."; break;
    case UrlCode::notConnectedToInternet: text = "Нет подключения к интернету."; break;
    case UrlCode::timedOut: text = "Время ожидания ответа сервера истекло."; break;
    case UrlCode::networkConnectionLost: text = "Соединение с сервером прервано."; break;
    case UrlCode::secureConnectionRequired: text = "Разрешены только защищённые соединения (https)."; break;
    case UrlCode::secureConnectionFailed: text = "Не удалось установить защищённое соединение."; break;
    case UrlCode::serverCertificateUntrusted: text = "Сертификат сервера не заслуживает доверия."; break;
    case UrlCode::cannotWriteToFile: text = "Не удалось записать загружаемый файл."; break;
    case UrlCode::badServerResponse: text = "Сервер ответил некорректно."; break;
    case UrlCode::cannotParseResponse: text = "Ответ сервера — не HTTP."; break;
    default: text = "Ошибка сети."; break;
  }
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

void throwUrlError(std::int64_t urlCode, const std::string& detail, const std::string& host) {
  throw UrlLoadingError(urlCode, describe(urlCode, detail), host);
}

}  // namespace tovik::curl
