#include "core/text/CorrectionBaseline.h"

#include <algorithm>

namespace tovik {

CorrectionBaseline::CorrectionBaseline(std::vector<std::uint64_t> words, std::size_t start, std::size_t end)
    : words_(std::move(words)), context_(words_.size(), 1), start_(start) {
  std::fill(context_.begin() + static_cast<std::ptrdiff_t>(start), context_.begin() + static_cast<std::ptrdiff_t>(end),
            char{0});
}

CorrectionBaseline::Comparison CorrectionBaseline::compare(std::span<const std::uint64_t> reading,
                                                           std::span<const char> followed,
                                                           WordAlignment& alignment) const {
  const std::vector<WordAlignment::Run>& runs = alignment.align(words_, reading, followed);
  Comparison out{WordAlignment::carried(context_, runs, reading.size()), 0, reading.size()};
  // Walk the words that stand as they stood, each with its index at the baseline: an untouched
  // one from before the dictation bounds its place from the left, the first from after it from
  // the right.
  std::size_t lastAt = 0;
  std::size_t at = 0;
  const auto stretch = [&](std::size_t end) {
    for (std::size_t i = at; i < end; ++i) {
      if (!out.untouched[i]) continue;
      if (lastAt + (i - at) < start_) {
        out.from = i + 1;
      } else {
        out.to = std::min(out.to, i);
      }
    }
  };
  for (const WordAlignment::Run& r : runs) {
    stretch(r.start);
    lastAt = r.lastEnd;
    at = r.end;
  }
  stretch(reading.size());
  out.to = std::max(out.to, out.from);
  return out;
}

}  // namespace tovik
