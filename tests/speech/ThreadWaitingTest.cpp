#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "speech/tensor/ThreadWaiting.h"

namespace tovik::speech {
namespace {

// Runs the probe under `environment` (assignments and `-u NAME` removals for env(1)) and
// returns everything it and libgomp printed.
std::string runProbe(const std::string& environment) {
  const std::string command = "env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT OMP_DISPLAY_ENV=verbose " + environment + " '" +
                              TOVIK_THREAD_WAITING_PROBE + "' first 'second arg' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0) << out;
  return out;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(ThreadWaitingTest, UnsetWaitingIsChosenByRunningAgainOnce) {
  const std::string out = runProbe("");
  // libgomp loaded twice: with its own default, then with ours; main ran to its end once,
  // with its arguments intact.
  EXPECT_EQ(count(out, "OPENMP DISPLAY ENVIRONMENT BEGIN"), 2u) << out;
  EXPECT_EQ(count(out, std::string("GOMP_SPINCOUNT = '") + kDefaultSpinCount + "'"), 1u) << out;
  EXPECT_EQ(count(out, "ran "), 1u) << out;
  EXPECT_NE(out.find(std::string("spin=") + kDefaultSpinCount + " args=first,second arg"), std::string::npos) << out;
}

TEST(ThreadWaitingTest, WhatTheUserSetIsKept) {
  for (const std::string& setting : {std::string("OMP_WAIT_POLICY=passive"), std::string("GOMP_SPINCOUNT=123")}) {
    const std::string out = runProbe(setting);
    EXPECT_EQ(count(out, "OPENMP DISPLAY ENVIRONMENT BEGIN"), 1u) << out;  // not run again
    EXPECT_EQ(count(out, "ran "), 1u) << out;
    const std::string spin = setting == "GOMP_SPINCOUNT=123" ? "123" : "0";  // passive: no spinning
    EXPECT_NE(out.find("GOMP_SPINCOUNT = '" + spin + "'"), std::string::npos) << out;
  }
}

}  // namespace
}  // namespace tovik::speech
