#include "speech/tensor/ThreadWaiting.h"

#include <unistd.h>

#include <cstdlib>

namespace tovik::speech {

void configureThreadWaiting(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  if (::setenv("GOMP_SPINCOUNT", kDefaultSpinCount, 1) != 0) return;
  ::execv("/proc/self/exe", argv);
  // Still here: /proc is missing or the file cannot be run again; libgomp's default stands.
  ::unsetenv("GOMP_SPINCOUNT");
}

}  // namespace tovik::speech
