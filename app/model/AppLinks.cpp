/*
 * Supplies the outside addresses of the program from two sources. Build-time web addresses are
 * parsed once and kept only if they are https with a host; values in the information keys are
 * looked up anew on each call, with a wrong type treated as missing. The support handle is cut out
 * of the link's text by the two path helpers.
 */
#include "app/model/AppLinks.h"

namespace tovik::app::AppLinks {
namespace {

std::optional<EndpointUrl> httpsAddress(const char* text) {
  std::optional<EndpointUrl> url = TelemetryEndpoint::parseURL(text);
  if (!url || url->scheme != "https" || url->host.empty()) return std::nullopt;
  return url;
}

std::optional<std::string> stringUnder(const nlohmann::json& keys, const char* key) {
  if (!keys.is_object()) return std::nullopt;
  auto it = keys.find(key);
  if (it == keys.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The path of an absolute URL: after the authority, before any query or fragment.
std::string pathOf(const std::string& url) {
  std::size_t start = url.find(':');
  if (start == std::string::npos) return {};
  ++start;
  // Past the colon, a double slash opens an authority, which must be skipped or its host would be
  // taken for the path. A colon at the very end leaves start equal to the size, which compare and
  // find_first_of both accept.
  if (url.compare(start, 2, "//") == 0) {
    start = url.find_first_of("/?#", start + 2);
    if (start == std::string::npos) return {};
  }
  std::size_t end = url.find_first_of("?#", start);
  return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The last component: "/" for the root path, else the last non-empty segment.
std::string lastPathComponent(const std::string& path) {
  // Trailing slashes go, but a lone one stays, so that the root path can be told from an empty
  // one: "/a/b//" gives "b", "///" gives "/", and "" stays empty.
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed == "/" || trimmed.empty()) return trimmed;
  std::size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

}  // namespace

const std::optional<EndpointUrl>& developerWebsite() {
  static const std::optional<EndpointUrl> url = httpsAddress(TOVIK_DEVELOPER_WEBSITE);
  return url;
}

const std::optional<EndpointUrl>& productWebsite() {
  static const std::optional<EndpointUrl> url = httpsAddress(TOVIK_PRODUCT_WEBSITE);
  return url;
}

const std::optional<EndpointUrl>& supportTelegram() {
  static const std::optional<EndpointUrl> url = httpsAddress(TOVIK_SUPPORT_TELEGRAM);
  return url;
}

std::string supportEmail() { return TOVIK_SUPPORT_EMAIL; }

std::string developerName() { return TOVIK_DEVELOPER_NAME; }

std::optional<std::string> supportTelegramHandle() { return supportTelegramHandle(supportTelegram()); }

std::optional<std::string> supportTelegramHandle(const std::optional<EndpointUrl>& link) {
  if (!link) return std::nullopt;
  std::string last = lastPathComponent(pathOf(link->text));
  if (!last.empty() && last != "/") return "@" + last;
  return link->text;
}

std::optional<EndpointUrl> telemetryEndpoint(const nlohmann::json& informationKeys) {
  return TelemetryEndpoint::url(stringUnder(informationKeys, BuildInfo::telemetryURLKey));
}

std::string updateHost(const nlohmann::json& informationKeys) {
  // A feed that is missing, not a string, unparsable or without a host falls through to the
  // product domain.
  if (std::optional<std::string> feed = stringUnder(informationKeys, BuildInfo::updateFeedURLKey)) {
    std::optional<EndpointUrl> url = TelemetryEndpoint::parseURL(*feed);
    if (url && !url->host.empty()) return url->host;
  }
  return productDomain();
}

std::string productDomain() { return TOVIK_PRODUCT_DOMAIN; }

}  // namespace tovik::app::AppLinks
