#pragma once

#include <cstddef>

namespace tovik::speech {

// Watches one file mapping for its file being cut under it: a program that writes the file in
// place (a copy over it, a restore, a sync client) truncates it first, and a read of a mapped
// page past the new end would end the process with SIGBUS. Once a read of the watched range
// faults so, that page and the rest of the range read as zeros, the watch is marked cut and
// the read goes on: a computation over the mapped weights runs to its end, and its caller
// refuses the result by `isCut`. A SIGBUS of anything else goes to the handler that was there
// before (the crash report), or ends the process as it would have.
class MappingCutWatch {
 public:
  // [begin, begin + bytes) is one whole mapping; its begin is page-aligned.
  MappingCutWatch(const void* begin, std::size_t bytes);
  ~MappingCutWatch();
  MappingCutWatch(const MappingCutWatch&) = delete;
  MappingCutWatch& operator=(const MappingCutWatch&) = delete;

  bool isCut() const;

 private:
  int slot_ = -1;  // none: every slot was taken, and this mapping is not watched
};

}  // namespace tovik::speech
