// Compiled for the build's floor (SSE2 on x86): this runs before anything knows what else the
// CPU has.
#include "engine/cpu_features.h"

#include <cstdint>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#define VASTREL_X86 1
#endif

namespace vastrel::engine {

namespace {

#if VASTREL_X86
struct Features {
  bool avx2 = false;
  bool avx512 = false;
};

/// XCR0, the register state the OS saves and restores across context switches.
uint64_t enabledRegisterState() {
  uint32_t lo = 0;
  uint32_t hi = 0;
  // xgetbv, spelled as bytes so this unit needs no -mxsave; only run when OSXSAVE is set.
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
  return (static_cast<uint64_t>(hi) << 32) | lo;
}

Features detect() {
  Features f;
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d)) {
    return f;
  }
  const bool osxsave = (c >> 27) & 1u;
  const bool avx = (c >> 28) & 1u;
  const bool fma = (c >> 12) & 1u;  // the AVX2 kernel's exact-product multiply-adds
  if (!osxsave || !avx) {
    return f;
  }
  const uint64_t xcr0 = enabledRegisterState();
  constexpr uint64_t kXmmYmm = 0x6;  // SSE and AVX state
  constexpr uint64_t kZmm = 0xE0;    // opmask, upper halves of ZMM0-15, ZMM16-31
  const bool ymmSaved = (xcr0 & kXmmYmm) == kXmmYmm;
  const bool zmmSaved = ymmSaved && (xcr0 & kZmm) == kZmm;
  if (__get_cpuid_max(0, nullptr) < 7) {
    return f;
  }
  __cpuid_count(7, 0, a, b, c, d);
  const bool avx2 = (b >> 5) & 1u;
  const bool avx512f = (b >> 16) & 1u;
  f.avx2 = ymmSaved && avx2 && fma;
  f.avx512 = zmmSaved && avx512f && f.avx2;
  return f;
}
#endif

}  // namespace

bool cpuRuns(SimdPath path) {
#if VASTREL_X86
  const Features f = detect();
  switch (path) {
    case SimdPath::sse2:
      return true;
    case SimdPath::avx2:
      return f.avx2;
    case SimdPath::avx512:
      return f.avx512;
  }
  return false;
#else
  return path == SimdPath::sse2;
#endif
}

SimdPath bestPath() {
  if (cpuRuns(SimdPath::avx512)) {
    return SimdPath::avx512;
  }
  if (cpuRuns(SimdPath::avx2)) {
    return SimdPath::avx2;
  }
  return SimdPath::sse2;
}

const char* pathName(SimdPath path) {
  switch (path) {
    case SimdPath::sse2:
      return "sse2";
    case SimdPath::avx2:
      return "avx2";
    case SimdPath::avx512:
      return "avx512";
  }
  return "?";
}

}  // namespace vastrel::engine
