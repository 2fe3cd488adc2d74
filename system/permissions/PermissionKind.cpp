/*
 * Maps permission kinds and statuses to fixed strings, and kinds to and from JSON through those
 * same strings. Encoding writes rawValue, and decoding looks the string up with permissionKind, so
 * renaming a raw value makes JSON written earlier unreadable.
 */
#include "system/permissions/PermissionKind.h"

#include <nlohmann/json.hpp>

#include "core/support/JsonCoding.h"

namespace tovik {

std::string_view rawValue(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return "microphone";
    case PermissionKind::accessibility: return "accessibility";
    case PermissionKind::inputMonitoring: return "inputMonitoring";
  }
  // Reached only by a value that matches no enumerator.
  return "microphone";
}

std::optional<PermissionKind> permissionKind(std::string_view raw) {
  // Searching through rawValue keeps both directions in step. The match is exact, so "Microphone"
  // finds nothing, and a kind left out of allPermissionKinds would encode but not decode.
  for (const PermissionKind kind : allPermissionKinds) {
    if (rawValue(kind) == raw) return kind;
  }
  return std::nullopt;
}

std::string_view title(PermissionKind kind) {
  switch (kind) {
    case PermissionKind::microphone: return "Микрофон";
    case PermissionKind::accessibility: return "Специальные возможности";
    case PermissionKind::inputMonitoring: return "Отслеживание клавиш";
  }
  return "Микрофон";
}

std::string_view rawValue(PermissionStatus status) {
  switch (status) {
    case PermissionStatus::notDetermined: return "notDetermined";
    case PermissionStatus::granted: return "granted";
    case PermissionStatus::denied: return "denied";
  }
  return "notDetermined";
}

void to_json(nlohmann::json& json, PermissionKind kind) { json = std::string(rawValue(kind)); }

void from_json(const nlohmann::json& json, PermissionKind& kind) {
  // Checked first so that a non-string is reported as DecodingError, not as the JSON library's own
  // exception. On either error kind keeps its old value.
  if (!json.is_string()) throw DecodingError(DecodingError::Kind::typeMismatch, "PermissionKind");
  const auto decoded = permissionKind(json.get<std::string>());
  if (!decoded) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, "PermissionKind", "unknown value " + json.get<std::string>());
  }
  kind = *decoded;
}

}  // namespace tovik
