#pragma once

#include <atomic>
#include <string_view>

namespace tovik::speech {

// The instruction-set classes the recogniser's kernels are built for, each including the ones
// before it (the names are oneDNN's): x86-64, AVX2 with FMA and F16C (x86-64-v3), AVX-512
// (x86-64-v4), then AVX-512 with byte dot products, then with bfloat16 products.
enum class CpuClass { baseline, avx2, avx512Core, avx512CoreVnni, avx512CoreBf16 };

// The class every kernel of the recogniser and oneDNN run at: this CPU's, lowered to
// TOVIK_MAX_CPU_ISA when that names a lower class. Read once; the first call also passes the
// cap on to oneDNN, so it comes before oneDNN's first use. An unknown value throws TensorError
// (every call does), rather than running at a class nobody asked for.
CpuClass cpuClass();
// This CPU's own class, whatever the cap.
CpuClass cpuClassOfThisMachine();
// The class a value of TOVIK_MAX_CPU_ISA names: baseline, avx2, avx512_core, avx512_core_vnni or
// avx512_core_bf16, in either case; TensorError for anything else.
CpuClass cpuClassNamed(std::string_view name);
const char* cpuClassName(CpuClass c);

// Which compiled form of the vectorised kernels cpuClass() picks: the one decision every
// kernel dispatch follows. Kernels are called per row, so after the first call this is one
// relaxed load.
enum class VectorPath { baseline, avx2, avx512 };
namespace detail {
inline std::atomic<int> knownVectorPath{-1};
VectorPath firstVectorPath();
}  // namespace detail
inline VectorPath vectorPath() {
  const int known = detail::knownVectorPath.load(std::memory_order_relaxed);
  return known >= 0 ? static_cast<VectorPath>(known) : detail::firstVectorPath();
}

}  // namespace tovik::speech
