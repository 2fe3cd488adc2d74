#include "app/hud/MessageLines.h"

#include <algorithm>

namespace tovik::hud {
namespace {

// Greedy lines of the words no wider than `width`, where each word fits; a word wider than
// `width` stands alone.
std::vector<QString> greedy(const QStringList& words, const ui::TextMetrics& metrics, double width) {
  std::vector<QString> lines;
  QString line;
  for (const QString& word : words) {
    const QString longer = line.isEmpty() ? word : line + ' ' + word;
    if (line.isEmpty() || metrics.width(longer) <= width) {
      line = longer;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.isEmpty()) lines.push_back(line);
  return lines;
}

}  // namespace

MessageLines MessageLines::of(const QString& text, const ui::TextMetrics& metrics, double maxWidth, int maxLines) {
  MessageLines result;
  const auto finish = [&](std::vector<QString> lines) {
    for (QString& line : lines) {
      const QString shown = metrics.elided(line, maxWidth);
      // A cut line takes the whole width: the text goes on beyond it.
      const bool cutHere = shown != line;
      result.cut = result.cut || cutHere;
      line = shown;
      result.width = std::max(result.width, cutHere ? maxWidth : std::min(metrics.width(line), maxWidth));
    }
    result.lines = std::move(lines);
    return result;
  };
  if (maxLines <= 1 || metrics.width(text) <= maxWidth) return finish({text});

  const QStringList words = text.split(' ', Qt::SkipEmptyParts);
  std::vector<QString> lines = greedy(words, metrics, maxWidth);
  if (static_cast<int>(lines.size()) > maxLines) {
    // What the last line cannot hold goes: the rest of the text joined onto it, cut.
    QStringList rest;
    for (std::size_t i = static_cast<std::size_t>(maxLines) - 1; i < lines.size(); ++i) rest << lines[i];
    lines.resize(static_cast<std::size_t>(maxLines));
    lines.back() = rest.join(' ');
    result.cut = true;
    return finish(std::move(lines));
  }
  // The narrowest width that keeps the count: lines as even as the words let them be.
  const std::size_t count = lines.size();
  double low = 0, high = maxWidth;
  while (high - low > 0.5) {
    const double middle = (low + high) / 2;
    if (greedy(words, metrics, middle).size() <= count) {
      high = middle;
    } else {
      low = middle;
    }
  }
  return finish(greedy(words, metrics, high));
}

}  // namespace tovik::hud
