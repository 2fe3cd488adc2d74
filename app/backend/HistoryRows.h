#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/model/ViewRows.h"
#include "core/history/HistoryStore.h"

namespace tovik::app {

// The name the history shows for an application, from the target's window class; none when
// the desktop names no application for it.
using ApplicationNames = std::function<std::optional<std::string>(const std::string& windowClass)>;

// The history page's rows of stored dictations, in the store's order (newest first): the raw
// text only where the cleaning changed it, the application's name where one is known.
std::vector<HistoryRow> historyRows(const HistoryStore::Records& records, const ApplicationNames& names);

}  // namespace tovik::app
