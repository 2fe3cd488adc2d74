#pragma once

#include <array>
#include <span>

namespace tovik {

// Nine band levels (0 to 1) of the newest audio for the recording waveform: bands spaced
// logarithmically from 120 Hz to 4500 Hz, lifted towards the treble by a fixed tilt, all
// scaled by a loudness gate that stays closed while the frame is quieter than -50 dB.
namespace SpectrumAnalysis {

inline constexpr int size = 512;
inline constexpr int bandCount = 9;
inline constexpr float lowHz = 120.0f;
inline constexpr float highHz = 4500.0f;
inline constexpr float floorDB = -66.0f;
inline constexpr float ceilingDB = -18.0f;
inline constexpr float tiltDBPerOctave = 6.0f;
inline constexpr float gateOpenDB = -50.0f;
inline constexpr float gateFullDB = -44.0f;

// Only the last 512 samples count; a shorter input is right-aligned after zeros. Always nine
// values in [0, 1], lowest band first; silence, an empty input or a missing FFT plan give
// zeros. The sample rate must be above about 6017 Hz (the only caller passes 16000). Any
// thread; the FFT configuration and the window are made once, on first use.
std::array<float, bandCount> bandLevels(std::span<const float> samples, float sampleRate);

}  // namespace SpectrumAnalysis
}  // namespace tovik
