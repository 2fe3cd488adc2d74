#pragma once

// How a take longer than one 30-second model window is cut into windows of at most 30 s at
// quiet moments, where the first window starts (after leading silence), and which windows can
// no longer change while the user still speaks, so that they can be decoded ahead and reused
// when the take ends. Every boundary lies a whole number of 160-sample mel hops from the
// plan's start, so a window's frames coincide with those of the whole take. Pure functions
// over 16 kHz mono samples; any thread.

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "speech/SpeechTrimmer.h"

namespace tovik::speech::WindowPlan {

// Audio added on each side of a window for its mel input (half the analysis window).
inline constexpr std::int64_t context = 200;
// One 30-s chunk examined when looking for the start of speech.
inline constexpr std::int64_t leadingTrimSpan = 480000;
inline constexpr std::int64_t hop = 160;
// Frames of audio needed beyond a window's start before its end is settled.
inline constexpr std::int64_t settleFrames = 3010;
inline constexpr std::int64_t maxLeadChunks = 4;

struct Window {
  std::int64_t begin = 0;  // the window's own audio is [begin, end)
  std::int64_t end = 0;
  // The first window of a plan mirrors its left context from its own first samples.
  bool reflectLeft = false;
  // Real samples after `end` that belong to the mel input (0 … 200); the rest is zeros.
  std::int64_t rightContext = 0;
  auto operator<=>(const Window&) const = default;
};

struct Lead {
  enum class Kind { start, waitUntil };
  Kind kind = Kind::start;
  // start: the plan starts here (a multiple of 160); waitUntil: decide again once the take
  // holds this many samples.
  std::int64_t position = 0;
  static Lead start(std::int64_t at) { return {Kind::start, at}; }
  static Lead waitUntil(std::int64_t count) { return {Kind::waitUntil, count}; }
  bool operator==(const Lead&) const = default;
};

struct Settled {
  std::vector<Window> windows;  // windows whose end can no longer change
  std::int64_t nextCheck = 0;   // the sample count at which to plan again
  bool operator==(const Settled&) const = default;
};

using Trim = std::optional<SpeechTrimmer::Parameters>;

Lead lead(std::span<const float> samples, const Trim& trim);
// The windows of the whole take; none when it needs no windowing.
std::optional<std::vector<Window>> final(std::span<const float> samples, const Trim& trim);
Settled settled(std::span<const float> samples, const Trim& trim);
// The window's padded audio for the log-mel front end: (end − begin) + 400 samples.
std::vector<float> melInput(std::span<const float> samples, const Window& window);
// FNV-1a over the window's geometry and the real audio its mel input is built from.
std::uint64_t fingerprint(std::span<const float> samples, const Window& window);

}  // namespace tovik::speech::WindowPlan
