#pragma once

namespace tovik::hud {

// Every size the pill and its controls take, in points. The pill uses the large set for a
// notice (`error`) and a cancelled take, the small set for every other state.
struct HUDMetrics {
  double height;             // the pill; the undo button is height − 2 × controlInset high
  double controlInset;       // between the pill's end and a control at that end
  double textSize;           // the pill's texts and the learned word
  double buttonTextSize;     // the undo button's title
  double buttonIconSize;     // the undo button's icon
  double buttonIconSpacing;  // between that icon and the title
  double buttonLeading;      // before the undo button's icon
  double buttonTrailing;     // after the undo button's title
  double textInset;          // between the pill's end and text at that end
  double spacing;            // between the items of a message, cancelled or notice row
  double wordIconSize;       // the learned-word notice's icon
  double wordSpacing;        // between that icon and the learned word
  double messageMaxWidth;    // the widest a message text is drawn

  bool operator==(const HUDMetrics&) const = default;

  static const HUDMetrics small;
  static const HUDMetrics large;
};

inline constexpr HUDMetrics HUDMetrics::small{32, 6, 13, 13, 12, 4, 8, 10, 12, 10, 16, 6, 260};
inline constexpr HUDMetrics HUDMetrics::large{40, 6, 14, 14, 13, 5, 10, 12, 16, 11, 18, 7, 300};

}  // namespace tovik::hud
