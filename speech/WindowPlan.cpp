/*
 * Cuts a long take into windows for the speech model and prepares the audio of each one. The
 * plan's start is found first from the leading chunks; the finished take and the still growing one
 * are then both cut from that start, by frame energies. A window goes back in together with the
 * samples it was planned on, to be padded or hashed, and the process aborts if it does not fit
 * them. Nothing is kept between calls, so positions count from the first sample of the take and
 * callers must pass it from there.
 */
#include "speech/WindowPlan.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "core/dictation/SpeechWindowing.h"
#include "speech/VoicingDetector.h"

namespace tovik::speech::WindowPlan {

namespace {

constexpr double sampleRate = 16000;
constexpr std::int64_t voicedRunFrames = 5;
// While the start is undecided, the earliest count worth planning again at.
constexpr std::int64_t firstSettleCheck = 481800;

std::span<const float> slice(std::span<const float> samples, std::int64_t begin, std::int64_t end) {
  return samples.subspan(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

bool chunkHasVoice(std::span<const float> chunk) {
  return VoicingDetector::longestVoicedRun(chunk, sampleRate, {}, voicedRunFrames) >= voicedRunFrames;
}

// Windows come only from this plan's own functions; one that breaks these bounds is a
// programming error that would read outside the take.
void requireInside(std::span<const float> samples, const Window& window) {
  const auto count = static_cast<std::int64_t>(samples.size());
  // These are the reads made later: the mirror reaches samples[begin + 200], a plain left context
  // starts at begin - 200, and a right context above 200 would make the zero padding negative.
  const bool valid = window.begin >= 0 && window.end >= window.begin && window.rightContext >= 0 &&
                     window.rightContext <= context && window.end + window.rightContext <= count &&
                     (window.reflectLeft ? window.begin + context < count : window.begin >= context);
  if (!valid) {
    std::fprintf(stderr, "WindowPlan: window [%lld, %lld) +%lld outside a take of %lld samples\n",
                 static_cast<long long>(window.begin), static_cast<long long>(window.end),
                 static_cast<long long>(window.rightContext), static_cast<long long>(count));
    std::abort();
  }
}

}  // namespace

// Looks for the first 30-s chunk with voice and trims the audio up to that chunk's end: voice
// first heard in the second chunk gives examined = 960000. Four silent chunks end the search at
// 1920000. Samples after `examined` are not read, so a start once found does not depend on what is
// recorded later.
Lead lead(std::span<const float> samples, const Trim& trim) {
  const auto count = static_cast<std::int64_t>(samples.size());
  if (count < leadingTrimSpan) return Lead::waitUntil(leadingTrimSpan);
  if (!trim) return Lead::start(0);
  std::int64_t examined = leadingTrimSpan * maxLeadChunks;
  for (std::int64_t k = 0; k < maxLeadChunks; ++k) {
    const std::int64_t end = leadingTrimSpan * (k + 1);
    if (end > count) return Lead::waitUntil(end);
    if (chunkHasVoice(slice(samples, end - leadingTrimSpan, end))) {
      examined = end;
      break;
    }
  }
  const auto range = SpeechTrimmer::speechRange(slice(samples, 0, examined), sampleRate, *trim);
  // Rounded down, so no speech is lost: 1234 becomes 1120, which is 7 hops.
  return Lead::start(range.start - range.start % hop);
}

std::optional<std::vector<Window>> final(std::span<const float> samples, const Trim& trim) {
  const auto count = static_cast<std::int64_t>(samples.size());
  std::int64_t a = 0;
  std::int64_t b = count;
  if (trim) {
    const auto range = SpeechTrimmer::speechRange(samples, sampleRate, *trim);
    a = range.start;
    b = range.end;
  }
  // The trimmed length decides: 560000 samples with 96000 of silence cut off leave 464000, below
  // 480160, and need no windows.
  if (b - a < leadingTrimSpan + hop) return std::nullopt;
  const Lead start = lead(samples, trim);
  // The lead's start is preferred because settled() counts from it too. It can still be waiting
  // here, as with 600000 samples whose first 480000 hold no voice; the start of the whole take's
  // speech range then serves.
  const std::int64_t d = start.kind == Lead::Kind::start ? start.position : a - a % hop;
  // The two ends come from separate trims, so b may lie at or before d; a negative length would
  // wrap in slice().
  if (b - d <= hop) return std::nullopt;

  const auto energies = SpeechWindowing::frameEnergies(slice(samples, d, b), hop);
  const auto cuts = SpeechWindowing::cuts(energies, (b - d) / hop, SpeechWindowing::maxFrames,
                                          SpeechWindowing::minFrames);
  std::vector<Window> windows;
  std::int64_t f = 0;
  for (const std::int64_t g : cuts) {
    // A repeated or zero cut would make an empty window.
    if (g <= f) continue;
    const std::int64_t end = d + hop * g;
    // Frames are whole hops, so up to 159 samples can follow the last one. If b - d = 500100 and
    // the last cut is at frame 3125, the end is at 500000 and the right context is 100.
    windows.push_back({d + hop * f, end, f == 0, std::min(b - end, context)});
    f = g;
  }
  if (windows.empty()) return std::nullopt;
  return windows;
}

Settled settled(std::span<const float> samples, const Trim& trim) {
  const auto count = static_cast<std::int64_t>(samples.size());
  const Lead start = lead(samples, trim);
  if (start.kind == Lead::Kind::waitUntil) {
    return {{}, std::max(start.position, firstSettleCheck)};
  }
  const std::int64_t s = start.position;
  if (count - s < hop * settleFrames) return {{}, s + hop * settleFrames};

  const std::int64_t frames = (count - s) / hop;
  const auto energies = SpeechWindowing::frameEnergies(slice(samples, s, s + hop * frames), hop);
  const std::span<const float> all(energies);
  Settled result;
  std::int64_t l = 0;
  while (frames - l >= settleFrames) {
    // Each round sees exactly 3010 frames from the window's start and takes the first cut alone;
    // the next round starts at that cut. The loop advances by it, so it must be above zero. A
    // window of at most 3000 frames leaves 10 frames, 1600 samples, behind it, enough for the full
    // right context.
    const auto cuts = SpeechWindowing::cuts(all.subspan(static_cast<std::size_t>(l), settleFrames), settleFrames,
                                            SpeechWindowing::maxFrames, SpeechWindowing::minFrames);
    const std::int64_t m = cuts.front();
    result.windows.push_back({s + hop * l, s + hop * (l + m), l == 0, context});
    l += m;
  }
  // With s = 1120 and l = 2900 this is 1120 + 160 * 5910 = 946720 samples.
  result.nextCheck = s + hop * (l + settleFrames);
  return result;
}

std::vector<float> melInput(std::span<const float> samples, const Window& window) {
  requireInside(samples, window);
  std::vector<float> input;
  input.reserve(static_cast<std::size_t>(window.end - window.begin + 2 * context));
  if (window.reflectLeft) {
    // Runs from samples[begin + 200] down to samples[begin + 1]; the first sample itself is not
    // doubled.
    for (std::int64_t i = context; i >= 1; --i) input.push_back(samples[static_cast<std::size_t>(window.begin + i)]);
  } else {
    const auto left = slice(samples, window.begin - context, window.begin);
    input.insert(input.end(), left.begin(), left.end());
  }
  const auto own = slice(samples, window.begin, window.end + window.rightContext);
  input.insert(input.end(), own.begin(), own.end());
  // Zeros replace the missing right context, so the length is (end - begin) + 400 whatever
  // rightContext is.
  input.resize(input.size() + static_cast<std::size_t>(context - window.rightContext), 0.0f);
  return input;
}

std::uint64_t fingerprint(std::span<const float> samples, const Window& window) {
  requireInside(samples, window);
  constexpr std::uint64_t prime = 0x100000001b3ULL;
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const std::int64_t value :
       {window.begin, window.end, std::int64_t{window.reflectLeft ? 1 : 0}, window.rightContext}) {
    // Mixes in a whole 64-bit value per step, not single bytes, so the result differs from a
    // bytewise FNV-1a of the same data.
    h = (h ^ static_cast<std::uint64_t>(value)) * prime;
  }
  // A mirrored window reads nothing before its begin; a plain one also depends on the 200 samples
  // in front of it.
  const std::int64_t from = window.reflectLeft ? window.begin : window.begin - context;
  for (const float sample : slice(samples, from, window.end + window.rightContext)) {
    h = (h ^ std::uint64_t{std::bit_cast<std::uint32_t>(sample)}) * prime;
  }
  return h;
}

}  // namespace tovik::speech::WindowPlan
