#include "platform/net/CurlErrors.h"

#include <cerrno>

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

}  // namespace

std::int64_t urlCodeFor(CURLcode code, long osErrno) {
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
    default: text = "Ошибка сети."; break;
  }
  if (!detail.empty()) text += " (" + detail + ")";
  return text;
}

}  // namespace tovik::curl
