#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace tovik {

// The privacy permissions dictation needs. Not the interface's enumerations of the same
// names: there the statuses are granted, denied and unknown; the backend converts.
enum class PermissionKind { microphone, accessibility, inputMonitoring };
enum class PermissionStatus { notDetermined, granted, denied };

inline constexpr std::array<PermissionKind, 3> allPermissionKinds{
    PermissionKind::microphone, PermissionKind::accessibility, PermissionKind::inputMonitoring};

// The raw value ("microphone", "accessibility", "inputMonitoring"), as stored and logged.
std::string_view rawValue(PermissionKind kind);
std::optional<PermissionKind> permissionKind(std::string_view rawValue);
// The Russian title the interface shows.
std::string_view title(PermissionKind kind);

inline bool isGranted(PermissionStatus status) { return status == PermissionStatus::granted; }
std::string_view rawValue(PermissionStatus status);

void to_json(nlohmann::json& json, PermissionKind kind);
void from_json(const nlohmann::json& json, PermissionKind& kind);

}  // namespace tovik
