/*
 * Finds the application in front through one process-wide reader function, and gives the result a
 * JSON form and a hash. The reader must be installed before the first query, because without one
 * every query yields nothing.
 */
#include "system/insertion/FrontmostApp.h"

#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/support/JsonCoding.h"

namespace tovik {
namespace {
// Built on first use and starts empty, so installing a reader does not depend on the order in
// which static objects are set up.
FrontmostApp::Reader& reader() {
  static FrontmostApp::Reader installed;
  return installed;
}
}  // namespace

std::optional<FrontmostApp> FrontmostApp::current() {
  if (!reader()) return std::nullopt;
  return reader()();
}

bool FrontmostApp::isStillFrontmost() const {
  const auto now = current();
  return now && now->processID == processID;
}

void FrontmostApp::installReader(Reader r) { reader() = std::move(r); }

void to_json(nlohmann::json& json, const FrontmostApp& app) {
  json = nlohmann::json::object();
  if (app.bundleID) json["bundleID"] = *app.bundleID;
  if (app.name) json["name"] = *app.name;
  json["processID"] = app.processID;
}

void from_json(const nlohmann::json& json, FrontmostApp& app) {
  JsonCoding::requireObject(json, "FrontmostApp");
  const std::int64_t pid = JsonCoding::requireInteger(json, "processID");
  // Checked in 64 bits before narrowing: 2147483648 would otherwise wrap to a negative process id.
  if (pid < std::numeric_limits<std::int32_t>::min() || pid > std::numeric_limits<std::int32_t>::max()) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, "processID", "out of range");
  }
  app = FrontmostApp{JsonCoding::optionalString(json, "bundleID"), JsonCoding::optionalString(json, "name"),
                     static_cast<std::int32_t>(pid)};
}

}  // namespace tovik

std::size_t std::hash<tovik::FrontmostApp>::operator()(const tovik::FrontmostApp& app) const noexcept {
  std::size_t h = std::hash<std::int32_t>()(app.processID);
  auto mix = [&h](const std::optional<std::string>& s) {
    // An absent string mixes in 0 and a present one its hash plus 1. Multiplying first makes order
    // count, so swapping the two strings normally changes the result.
    h = h * 1000003u ^ (s ? std::hash<std::string>()(*s) + 1 : 0);
  };
  mix(app.bundleID);
  mix(app.name);
  return h;
}
