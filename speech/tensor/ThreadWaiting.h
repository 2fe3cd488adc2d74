#pragma once

namespace tovik::speech {

// How OpenMP's worker threads wait between parallel regions. libgomp reads OMP_WAIT_POLICY
// and GOMP_SPINCOUNT once, as it loads, so a running process cannot change them: every
// program that runs the model calls this first thing in main. Where neither variable is set,
// it sets GOMP_SPINCOUNT to kDefaultSpinCount and executes the program again with the same
// arguments (once: the second run finds the variable set). A value the user set is kept.
// Returns only when the process already runs under a chosen setting, or when executing
// again failed (the program then runs on with libgomp's own default).
void configureThreadWaiting(char** argv);

// Spin rounds (pause instructions, 10–30 µs here) a worker makes after a region before it
// sleeps: enough to bridge the short serial gaps between the regions of a decoder step, short
// enough that an idle program sleeps at once and that on a busy machine spinning workers do
// not take the cores the working ones need (longer spins made steps several times slower
// there). The figures behind the choice are in ARCHITECTURE.md.
inline constexpr const char* kDefaultSpinCount = "300";

}  // namespace tovik::speech
