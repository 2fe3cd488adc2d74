#pragma once

#include "speech/tensor/CpuClass.h"

// A vectorisable kernel is written once as an always-inline body and compiled for AVX-512
// (x86-64-v4), AVX2 with FMA (x86-64-v3) and the baseline; the public function calls the copy
// vectorPath() picks. Dispatching by hand rather than with target_clones lets the cap choose a
// lower copy than the CPU could run.
#define TOVIK_KERNEL_BODY [[gnu::always_inline]] static inline
#define TOVIK_TARGET_V4 __attribute__((target("arch=x86-64-v4")))
#define TOVIK_TARGET_V3 __attribute__((target("arch=x86-64-v3")))

// The call of the form for the path at hand, given each form.
#define TOVIK_DISPATCH(args, wide, narrow, plain)                \
  switch (::tovik::speech::vectorPath()) {                          \
    case ::tovik::speech::VectorPath::avx512: return wide args;     \
    case ::tovik::speech::VectorPath::avx2: return narrow args;     \
    case ::tovik::speech::VectorPath::baseline: break;              \
  }                                                                 \
  return plain args

// name##Avx512 and name##Baseline from name##Body.
#define TOVIK_WIDE_AND_PLAIN(ret, name, params, args)                  \
  TOVIK_TARGET_V4 ret name##Avx512 params { return name##Body args; } \
  ret name##Baseline params { return name##Body args; }

// The three copies and the public function `name` that dispatches to them.
#define TOVIK_PER_CLASS(ret, name, params, args)                                     \
  namespace {                                                                         \
  TOVIK_WIDE_AND_PLAIN(ret, name, params, args)                                       \
  TOVIK_TARGET_V3 ret name##Avx2 params { return name##Body args; }                   \
  }                                                                                   \
  ret name params { TOVIK_DISPATCH(args, name##Avx512, name##Avx2, name##Baseline); }

// The same where the AVX2 form is written out by hand (`avx2Form`): the compiler leaves the
// body's AVX2 copy scalar.
#define TOVIK_PER_CLASS_AVX2(ret, name, params, args, avx2Form)                 \
  namespace {                                                                    \
  TOVIK_WIDE_AND_PLAIN(ret, name, params, args)                                  \
  }                                                                              \
  ret name params { TOVIK_DISPATCH(args, name##Avx512, avx2Form, name##Baseline); }
