#pragma once

#include <optional>
#include <string>

#include "core/telemetry/TelemetryEndpoint.h"

namespace tovik::settings {

// The build's names and addresses the about page shows, as one value so that a test (and a
// picture) can show the page with any of them present or absent.
struct AboutLinks {
  std::string developerName;
  std::optional<EndpointUrl> developerWebsite;
  std::optional<EndpointUrl> productWebsite;
  std::string updateHost;
  std::string supportEmail;
  std::optional<EndpointUrl> supportTelegram;
  std::optional<EndpointUrl> telemetryEndpoint;

  // This build's (AppLinks).
  static AboutLinks fromBuild();
};

}  // namespace tovik::settings
