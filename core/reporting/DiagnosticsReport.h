#pragma once

#include <string>
#include <vector>

namespace tovik {

// The problem-report document. Only its line and section types exist so far: the hotkey watch
// already contributes a titled section of labelled lines to it.
struct DiagnosticsReport {
  // One labelled line of a report section.
  struct Item {
    std::string key;
    std::string value;
    bool operator==(const Item&) const = default;
  };
  // One titled block of a report.
  struct Section {
    std::string title;
    std::vector<Item> items;
    bool operator==(const Section&) const = default;
  };
};

}  // namespace tovik
