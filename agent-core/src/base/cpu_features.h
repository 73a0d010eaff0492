#pragma once

// What the processor offers beyond the architecture's baseline, for code with a faster path.

namespace qvl::core {

// Whether AVX2 instructions may run; false on every architecture but x86-64. Asked of the
// processor once.
inline bool has_avx2() {
#if defined(__x86_64__)
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
#else
  return false;
#endif
}

}  // namespace qvl::core
