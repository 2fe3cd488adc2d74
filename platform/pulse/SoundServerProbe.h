#pragma once

namespace tovik::pulse {

// Whether the sound server has accepted the process's connection and still holds it: what
// the microphone permission means here. Reads the shared connection's state under its lock
// (no round trip, no record stream); a refused or lost connection answers false, and the
// answer follows the server within the connection's one-second reconnection.
bool soundServerAnswers();

}  // namespace tovik::pulse
