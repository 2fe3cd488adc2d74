#pragma once

#include <string>

namespace tovik {

// The problem-report document. Only its line type exists so far: the hotkey watch already
// contributes labelled lines to it.
struct DiagnosticsReport {
  // One labelled line of a report section.
  struct Item {
    std::string key;
    std::string value;
    bool operator==(const Item&) const = default;
  };
};

}  // namespace tovik
