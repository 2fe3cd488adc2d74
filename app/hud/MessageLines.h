#pragma once

#include <QString>
#include <QStringList>

#include <vector>

#include "app/ui/Text.h"

namespace tovik::hud {

// A notice's text broken at spaces into at most `maxLines` lines no wider than `maxWidth`: one
// line when it fits, else as even lines as their count allows (the narrowest width that keeps
// it), so that the pill is no wider than the text needs. Only a text longer than every line
// holds is cut, with "…" at the end of the last line; a word wider than a line is cut where it
// stands.
struct MessageLines {
  std::vector<QString> lines;
  double width = 0;  // of the widest line
  bool cut = false;  // some of the text is not shown

  static MessageLines of(const QString& text, const ui::TextMetrics& metrics, double maxWidth, int maxLines);
};

}  // namespace tovik::hud
