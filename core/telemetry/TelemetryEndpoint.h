#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// An absolute URL taken apart as far as its users need: scheme and host.
struct EndpointUrl {
  std::string text;    // the whole URL as given
  std::string scheme;  // as written
  std::string host;    // percent-encoded form, without user information or port
  bool operator==(const EndpointUrl&) const = default;
};

namespace TelemetryEndpoint {

// The URL taken apart, without the endpoint's checks: absent unless it is ASCII of RFC 3986's
// characters with a scheme; the host is empty when there is no authority.
std::optional<EndpointUrl> parseURL(std::string_view text);

// The statistics endpoint from the configured text, or absent, in which case nothing is ever
// sent: the text is trimmed and must not be empty, must hold no unexpanded "$(" variable,
// must parse as a URL (ASCII only, characters of RFC 3986, "%" followed by two hex digits)
// with the scheme https in any letter case and a non-empty host, and must not hold, in any
// letter case, a marker of an address nobody configured: "example.com", "example.org",
// "placeholder", "todo", "localhost".
std::optional<EndpointUrl> url(const std::optional<std::string>& text);

}  // namespace TelemetryEndpoint
}  // namespace tovik
