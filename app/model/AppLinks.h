#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "core/telemetry/SystemInfo.h"
#include "core/telemetry/TelemetryEndpoint.h"

// The outside addresses the program shows or uses. The fixed web addresses are CMake cache
// values (TOVIK_DEVELOPER_NAME, TOVIK_DEVELOPER_WEBSITE, TOVIK_PRODUCT_WEBSITE,
// TOVIK_PRODUCT_DOMAIN, TOVIK_SUPPORT_TELEGRAM, TOVIK_SUPPORT_EMAIL); the statistics endpoint and the update feed come from the build's
// information keys, read afresh at every access.
namespace tovik::app::AppLinks {

// Absent when the configured text is not an https address with a host.
const std::optional<EndpointUrl>& developerWebsite();
const std::optional<EndpointUrl>& productWebsite();
// Absent unless configured.
const std::optional<EndpointUrl>& supportTelegram();
std::optional<std::string> supportTelegramHandle();
// The recipient of every problem-report e-mail.
std::string supportEmail();
// Who made the program, as the about page credits them (TOVIK_DEVELOPER_NAME).
std::string developerName();
// "@" + the link's last path component, or the whole link when the path is empty or "/".
std::optional<std::string> supportTelegramHandle(const std::optional<EndpointUrl>& link);

std::optional<EndpointUrl> telemetryEndpoint(const nlohmann::json& informationKeys = BuildInfo::informationKeys());
// The update feed's host, else the product's own domain.
std::string updateHost(const nlohmann::json& informationKeys = BuildInfo::informationKeys());

std::string productDomain();

}  // namespace tovik::app::AppLinks
