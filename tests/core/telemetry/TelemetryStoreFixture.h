/*
 * Gives the telemetry store tests their common ground: a temporary folder, fixed calendar and
 * clock, and helpers to open a store and to read or write its queue as JSON. Each open() builds a
 * new store on the same folder, so a second one shows what the first has saved.
 */
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "core/async/Executor.h"
#include "core/async/VirtualClock.h"
#include "core/support/JSONFile.h"
#include "core/telemetry/TelemetryStore.h"
#include "tests/support/Dates.h"
#include "tests/support/TempFolder.h"

namespace tovik::testing {

// A store in a private folder, with Berlin's calendar and a virtual clock.
class TelemetryStoreTest : public ::testing::Test {
 protected:
  // Declared before the clock, which is constructed from it; members are initialised in this
  // order.
  ManualExecutor executor;
  VirtualClock clock{executor, at("2024-03-06T09:00:00Z")};
  TempFolder temp;
  DayCalendar berlin{"Europe/Berlin", "de_DE"};

  std::filesystem::path folder() const { return temp / "Telemetry"; }
  std::filesystem::path queueFile() const { return folder() / "queue.json"; }
  TelemetryStore open() { return TelemetryStore(folder(), berlin, clock); }
  nlohmann::json queueInFile() const { return nlohmann::json::parse(readText(queueFile())); }
  void writeQueue(const nlohmann::json& queue) const { JSONFile::writeDocument(queue, queueFile()); }

  static TelemetryContext context() { return {"1.4.2", "118", 12, "Intel", "ru", "large-v3-turbo"}; }
};

}  // namespace tovik::testing
