// A program that runs the model as far as its threads go: it chooses their waiting first, then
// runs one parallel region and prints what it ran with. With OMP_DISPLAY_ENV=verbose, libgomp
// prints the settings it read as it loads, once per execution of the program.
#include <omp.h>

#include <cstdio>
#include <cstdlib>

#include "speech/tensor/ThreadWaiting.h"

int main(int argc, char** argv) {
  tovik::speech::configureThreadWaiting(argv);
  int threads = 0;
#pragma omp parallel
  {
#pragma omp single
    threads = omp_get_num_threads();
  }
  const char* spin = std::getenv("GOMP_SPINCOUNT");
  std::printf("ran threads=%d spin=%s args=", threads, spin ? spin : "(unset)");
  for (int i = 1; i < argc; ++i) std::printf("%s%s", i > 1 ? "," : "", argv[i]);
  std::printf("\n");
  return 0;
}
