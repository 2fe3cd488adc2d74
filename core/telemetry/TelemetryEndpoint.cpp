/*
 * Decides whether a configured text can serve as the upload address and splits it into scheme and
 * host. url() trims the text, turns away unusable values and leaves the syntax to parseURL(),
 * which checks the characters first and then cuts the text from left to right: scheme, authority,
 * user information, host, port. The cutting works on views into the caller's text; the returned
 * EndpointUrl owns its copies. A refusal comes back as nullopt, without a reason.
 */
#include "core/telemetry/TelemetryEndpoint.h"

#include <algorithm>
#include <cctype>

namespace tovik::TelemetryEndpoint {
namespace {

bool isSpaceOrBreak(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpaceOrBreak(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && isSpaceOrBreak(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Takes unsigned char because std::isalnum is undefined for negative values, which a plain char
// may hold for bytes above 127.
bool isUrlCharacter(unsigned char c) {
  static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  return std::isalnum(c) || allowed.find(static_cast<char>(c)) != std::string_view::npos;
}

bool validPercentEscapes(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // The bounds test comes first so the two look-aheads stay inside the text: in "a%4" the "%" is
    // at 1, and 1 + 2 reaches the size 3, so the cut-off escape is refused.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// RFC 3986: scheme ":" ["//" authority] path ["?" query] ["#" fragment].
std::optional<EndpointUrl> parseURL(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return isUrlCharacter(static_cast<unsigned char>(c)); }) ||
      !validPercentEscapes(text)) {
    return std::nullopt;
  }
  // The first colon ends the scheme; later ones belong to the port, an IPv6 host or the path.
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0]))) return std::nullopt;
  std::string_view scheme = text.substr(0, colon);
  if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      })) {
    return std::nullopt;
  }
  EndpointUrl url{std::string(text), std::string(scheme), {}};
  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return url;  // no authority, so no host
  // Without a "/", "?" or "#", npos - 2 is still a huge count, so substr takes everything to the
  // end. For "//host:8443/x" the slash is at 11, and the 9 characters "host:8443" remain.
  std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  // User information may hold a colon itself, so it must go before the port is looked for.
  if (std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // The colons inside a bracketed IPv6 host are not port separators, so the port is sought only
  // after "]": "[::1]:8080" gives the host "[::1]" and the rest ":8080". Both branches leave
  // authority either empty or starting with ":".
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    host = host.substr(0, close + 1);
    authority = after;
  } else {
    std::size_t portColon = host.find(':');
    authority = portColon == std::string_view::npos ? std::string_view() : host.substr(portColon);
    host = host.substr(0, portColon);
    if (host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  }
  if (!authority.empty()) {  // ":" port
    // A bare colon with no digits passes, because all_of holds for an empty range.
    std::string_view port = authority.substr(1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
      return std::nullopt;
    }
  }
  url.host = std::string(host);
  return url;
}

std::optional<EndpointUrl> url(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view candidate = trimmed(*text);
  // "$" and "(" are valid URL characters, so parseURL() would let an unexpanded variable through.
  if (candidate.empty() || candidate.find("$(") != std::string_view::npos) return std::nullopt;
  std::optional<EndpointUrl> parsed = parseURL(candidate);
  if (!parsed || lowered(parsed->scheme) != "https" || parsed->host.empty()) return std::nullopt;
  const std::string lower = lowered(candidate);
  for (const char* marker : {"example.com", "example.org", "placeholder", "todo", "localhost"}) {
    if (lower.find(marker) != std::string::npos) return std::nullopt;
  }
  return parsed;
}

}  // namespace tovik::TelemetryEndpoint
