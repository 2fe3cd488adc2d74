#pragma once

// GCC 12 warns inside its own intrinsic headers where they are inlined (an "undefined" vector
// it deliberately leaves uninitialised). Kernels written with intrinsics stand between these
// two marks. clang has no -Wmaybe-uninitialized and would reject the name.
#ifdef __clang__
#define TOVIK_INTRINSICS_BEGIN \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#else
#define TOVIK_INTRINSICS_BEGIN                                                   \
  _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"") \
      _Pragma("GCC diagnostic ignored \"-Wuninitialized\"")
#endif
#define TOVIK_INTRINSICS_END _Pragma("GCC diagnostic pop")
