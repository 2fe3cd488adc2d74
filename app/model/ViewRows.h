#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/IsoDate.h"
#include "core/support/Uuid.h"
#include "speech/models/ModelDownloadFailure.h"

// The rows and states the backend fills into the application state and the views read:
// permissions as the interface shows them, speech-model rows, the recognition readiness with
// its sentences, and the rows of the history, vocabulary and microphone lists.
namespace tovik::app {

// The application's own permission kinds (the system layer has its own).
enum class PermissionKind { microphone, accessibility, inputMonitoring };
enum class PermissionStatus { granted, denied, unknown };

namespace PermissionKinds {
inline constexpr std::array<PermissionKind, 3> allCases = {PermissionKind::microphone, PermissionKind::accessibility,
                                                           PermissionKind::inputMonitoring};
// The permissions the user is asked for and that count for "all granted".
inline constexpr std::array<PermissionKind, 2> userFacing = {PermissionKind::microphone, PermissionKind::accessibility};
}  // namespace PermissionKinds

std::string_view rawValue(PermissionKind kind);
std::string title(PermissionKind kind);
std::string detail(PermissionKind kind);
std::string title(PermissionStatus status);

struct PermissionsState {
  PermissionStatus microphone = PermissionStatus::unknown;
  PermissionStatus accessibility = PermissionStatus::unknown;
  PermissionStatus inputMonitoring = PermissionStatus::unknown;

  PermissionStatus status(PermissionKind kind) const;
  // Every user-facing permission granted; input monitoring does not count.
  bool allGranted() const;
  bool operator==(const PermissionsState&) const = default;
};

struct ModelStatus {
  enum class Kind { downloading, notInstalled, installed };
  Kind kind = Kind::notInstalled;
  double progress = 0;  // downloading: the fraction done, 0 to 1

  static ModelStatus downloading(double progress) { return {Kind::downloading, progress}; }
  static ModelStatus notInstalled() { return {Kind::notInstalled, 0}; }
  static ModelStatus installed() { return {Kind::installed, 0}; }
  bool operator==(const ModelStatus& other) const {
    return kind == other.kind && (kind != Kind::downloading || progress == other.progress);
  }
};

struct ModelRow {
  std::string id;
  std::string title;
  std::int64_t sizeBytes = 0;
  ModelStatus status;
  bool recommended = false;
  std::optional<ModelDownloadFailure> downloadFailure;  // the last failed download
  bool operator==(const ModelRow&) const = default;
};

// The readiness of speech recognition and its status sentences.
struct ASRReadiness {
  enum class Kind { preparing, failed, notInstalled, downloading, ready };
  Kind kind = Kind::notInstalled;
  bool firstTime = false;  // preparing
  std::string message;     // failed

  static ASRReadiness preparing(bool firstTime) { return {Kind::preparing, firstTime, {}}; }
  static ASRReadiness failed(std::string message) { return {Kind::failed, false, std::move(message)}; }
  static ASRReadiness notInstalled() { return {Kind::notInstalled, false, {}}; }
  static ASRReadiness downloading() { return {Kind::downloading, false, {}}; }
  static ASRReadiness ready() { return {Kind::ready, false, {}}; }

  std::string title() const;
  std::optional<std::string> detail() const;
  // The notice shown when a dictation is asked for before recognition is ready.
  std::optional<std::string> blockingMessage() const;

  bool operator==(const ASRReadiness& other) const {
    return kind == other.kind && (kind != Kind::preparing || firstTime == other.firstTime) &&
           (kind != Kind::failed || message == other.message);
  }
};

struct HistoryRow {
  Uuid id;
  Date date;
  std::string text;
  std::optional<std::string> rawText;  // only when it differs from `text`
  std::optional<std::string> appName;
  double duration = 0;  // seconds of audio
  bool operator==(const HistoryRow&) const = default;
};

struct VocabularyRow {
  Uuid id = Uuid::random();
  std::string canonical;
  std::vector<std::string> spokenForms;
  bool operator==(const VocabularyRow&) const = default;
};

// {"id", "canonical", "spokenForms"}, all three required when reading.
void to_json(nlohmann::json& json, const VocabularyRow& row);
void from_json(const nlohmann::json& json, VocabularyRow& row);

struct MicrophoneOption {
  std::string uid;
  std::string name;
  bool operator==(const MicrophoneOption&) const = default;
};

}  // namespace tovik::app

template <>
struct std::hash<tovik::app::MicrophoneOption> {
  std::size_t operator()(const tovik::app::MicrophoneOption& option) const noexcept;
};
