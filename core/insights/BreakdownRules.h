#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/text/TextKey.h"

// The segments, captions and bar sizes of the breakdown card (how, in which languages and at
// which hours the user dictates), apart from its widgets.
namespace tovik::BreakdownRules {

// The design-system chart colours, by position.
enum class ChartColor { chart1, chart2, chart3 };

struct Segment {
  std::string label;
  std::int64_t count = 0;
  ChartColor color = ChartColor::chart1;
  bool operator==(const Segment&) const = default;
};

// Hold, then hands-free.
std::vector<Segment> modeSegments(std::int64_t hold, std::int64_t handsFree, const Translate& translate);

// A language key as the legend shows it: languages by their own names, "auto" and "mixed"
// translated, any other key as it stands.
std::string languageTitle(const std::string& key, const Translate& translate);

// At most three segments: the largest languages (ties by key), and the rest with "other"
// folded into "Другие".
std::vector<Segment> languageSegments(const std::map<std::string, std::int64_t>& languages, const Translate& translate);

// "Чаще всего HH:00–HH:00" for the earliest busiest hour; none when no hour has a dictation.
std::optional<std::string> peakHourText(const std::vector<std::int64_t>& hours, const Translate& translate);

// The widths of the pieces of a split bar of `width` for the segments with a count above 0,
// in order: a share of the width less the gaps of 2, each at least 3.
std::vector<double> splitPieceWidths(const std::vector<Segment>& segments, double width);
inline constexpr double splitPieceGap = 2;

// The bar heights of an hour chart of `height`: 2 for an empty hour, else the share of the
// busiest hour's height, at least 3.
std::vector<double> hourBarHeights(const std::vector<std::int64_t>& hours, double height);
// "09:00: 7 диктовок".
std::string hourTooltip(int hour, std::int64_t count, const Translate& translate);
// "%02d:00".
std::string hourLabel(int hour);

}  // namespace tovik::BreakdownRules
