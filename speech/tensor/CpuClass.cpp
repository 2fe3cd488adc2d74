/*
 * Settles which instruction set the kernels and oneDNN run at. capped() combines the processor's
 * feature bits with the environment cap, and cpuClass() keeps its result in a static.
 * firstVectorPath() folds that class into one of three kernel forms and publishes it for the
 * inline vectorPath().
 */
#include "speech/tensor/CpuClass.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <oneapi/dnnl/dnnl.hpp>
#include <string>

#include "speech/tensor/TensorError.h"

namespace tovik::speech {

namespace {

struct Named {
  CpuClass cls;
  const char* name;
  dnnl::cpu_isa oneDnn;  // oneDNN's lowest JIT class stands for the baseline
};

// Rows follow the enumerators' order, since named() indexes by the enum's value; a new class needs
// the same position in both.
constexpr std::array<Named, 5> kClasses{{
    {CpuClass::baseline, "baseline", dnnl::cpu_isa::sse41},
    {CpuClass::avx2, "avx2", dnnl::cpu_isa::avx2},
    {CpuClass::avx512Core, "avx512_core", dnnl::cpu_isa::avx512_core},
    {CpuClass::avx512CoreVnni, "avx512_core_vnni", dnnl::cpu_isa::avx512_core_vnni},
    {CpuClass::avx512CoreBf16, "avx512_core_bf16", dnnl::cpu_isa::avx512_core_bf16},
}};

const Named& named(CpuClass c) { return kClasses[static_cast<std::size_t>(c)]; }

CpuClass capped() {
  const char* value = std::getenv("TOVIK_MAX_CPU_ISA");
  const CpuClass machine = cpuClassOfThisMachine();
  if (value == nullptr || *value == '\0') return machine;
  const CpuClass cap = cpuClassNamed(value);
  if (dnnl::set_max_cpu_isa(named(cap).oneDnn) != dnnl::status::success) {
    throw TensorError(std::string("TOVIK_MAX_CPU_ISA=") + value + ": oneDNN ran before the cap could reach it");
  }
  // Enumerators ascend in capability, so the smaller one wins: a cap of avx2 lowers an avx512Core
  // machine, while a cap of avx512CoreBf16 leaves an avx2 machine at avx2.
  return std::min(cap, machine);
}

}  // namespace

CpuClass cpuClassOfThisMachine() {
  // The x86-64-v3 and v4 levels by the features both compilers can test (clang knows neither
  // the levels' names nor F16C, MOVBE or LZCNT, which every CPU with AVX2, FMA and BMI2 has).
  __builtin_cpu_init();
  const bool v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && __builtin_cpu_supports("bmi") &&
                  __builtin_cpu_supports("bmi2");
  if (!v3) return CpuClass::baseline;
  const bool v4 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                  __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl") &&
                  __builtin_cpu_supports("avx512cd");
  if (!v4) return CpuClass::avx2;
  // The classes are cumulative, so the first missing feature decides: a CPU with bf16 but no VNNI
  // counts as avx512Core.
  if (!__builtin_cpu_supports("avx512vnni")) return CpuClass::avx512Core;
  if (!__builtin_cpu_supports("avx512bf16")) return CpuClass::avx512CoreVnni;
  return CpuClass::avx512CoreBf16;
}

CpuClass cpuClassNamed(std::string_view name) {
  std::string lower(name);
  // Taking unsigned char keeps tolower defined for bytes above 127, which a plain char could pass
  // as negative.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
  for (const Named& n : kClasses) {
    if (lower == n.name) return n.cls;
  }
  throw TensorError("TOVIK_MAX_CPU_ISA=" + std::string(name) +
                    ": not one of baseline, avx2, avx512_core, avx512_core_vnni, avx512_core_bf16");
}

const char* cpuClassName(CpuClass c) { return named(c).name; }

CpuClass cpuClass() {
  // A throwing initialiser leaves the static unset: every later call reports the same error.
  static const CpuClass value = capped();
  return value;
}

VectorPath detail::firstVectorPath() {
  const CpuClass c = cpuClass();
  const VectorPath path = c >= CpuClass::avx512Core ? VectorPath::avx512
                          : c >= CpuClass::avx2     ? VectorPath::avx2
                                                    : VectorPath::baseline;
  // Relaxed order is enough: the integer is the whole message, and threads racing here store the
  // same value because cpuClass() is fixed by then.
  knownVectorPath.store(static_cast<int>(path), std::memory_order_relaxed);
  return path;
}

}  // namespace tovik::speech
