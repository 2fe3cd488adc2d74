#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/contracts/Contracts.h"

namespace tovik {

// Level measurements on float samples: RMS, decibels, a normalised meter level, the loudest
// frame of a take and the trimming of silent edges. Pure functions, any thread.
//
// Frames cut the samples into consecutive, non-overlapping runs of `frameSize` from index 0;
// the last may be shorter, and a frame's RMS divides by its own length.
namespace AudioAnalysis {

inline constexpr float meterFloorDB = -60.0f;
inline constexpr float decibelFloor = -160.0f;
// The take conveniences use 10 ms frames of 16 kHz audio.
inline constexpr std::int64_t takeFrameSize = 160;

// sqrt(sum x^2 / count); 0 for no samples.
float rms(std::span<const float> samples);
// 20 log10(rms), never below -160 (exactly -160 for rms <= 0).
float decibels(float rms);
// (decibels(rms) - floorDB) / -floorDB within [0, 1]: with -60, -60 dB gives 0 and 0 dB 1.
float normalizedLevel(float rms, float floorDB = meterFloorDB);
// The largest frame RMS; 0 for no samples or frameSize <= 0.
float peakRMS(std::span<const float> samples, std::int64_t frameSize);
// The samples from the first to the last frame whose RMS reaches thresholdDB, widened by
// `padding` samples on each side; empty when no frame is loud (or frameSize < 1).
std::vector<float> trimSilence(std::span<const float> samples, float thresholdDB, std::int64_t frameSize,
                               std::int64_t padding);

// The same on a take, with 10 ms frames; padding is paddingSeconds x 16000 cut towards zero.
// A take loud from its first to its last frame comes back as itself, storage shared.
AudioBuffer trimmingSilence(const AudioBuffer& take, float thresholdDB, double paddingSeconds);
float peakRMS(const AudioBuffer& take);

}  // namespace AudioAnalysis
}  // namespace tovik
