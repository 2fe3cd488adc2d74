#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tovik {

// Splits a take longer than one 30-second model window into consecutive windows of 20 to
// 30 s, each cut at the quietest moment of its allowed range so that a cut falls into a pause
// rather than into a word. Frames are 10 ms (a hop of 160 samples at 16 kHz); positions are
// frame indices from the start of the take. Pure functions; any thread.
namespace SpeechWindowing {

inline constexpr std::int64_t maxFrames = 3000;
inline constexpr std::int64_t minFrames = 2000;
inline constexpr std::int64_t smoothingFrames = 20;

// The RMS of each frame of `hop` samples (the last frame may be shorter); none for a hop
// below 1 or no samples.
std::vector<float> frameEnergies(std::span<const float> samples, std::int64_t hop);

// The quietest frame of [begin, end) by the mean energy of the frames i − 10 … i + 9 (cut
// at the ends of `energies`); the latest of equal minima. Frames past the energies are not
// candidates; none when no frame is.
std::optional<std::int64_t> quietest(std::span<const float> energies, std::int64_t begin, std::int64_t end);

// The window ends for `contentFrames` frames, strictly increasing and ending with
// `contentFrames` (empty for none). `minFrames` below 1 counts as 1 and `maxFrames` below
// `minFrames` as `minFrames`: a cut on the start of its own window would never advance.
std::vector<std::int64_t> cuts(std::span<const float> energies, std::int64_t contentFrames,
                               std::int64_t maxFrames = SpeechWindowing::maxFrames,
                               std::int64_t minFrames = SpeechWindowing::minFrames);

}  // namespace SpeechWindowing
}  // namespace tovik
