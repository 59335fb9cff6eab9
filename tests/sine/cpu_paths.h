// Which of the wider lane paths this processor and its operating system can run: the CPU must
// report the instructions and the OS must save the wider registers (XGETBV), which matters under
// wine and in virtual machines as much as on bare metal.
#pragma once

#include <cpuid.h>

#include <cstdint>

namespace vastrel::test::sine {

struct CpuPaths {
  bool avx2 = false;
  bool avx512f = false;
};

inline CpuPaths detectCpuPaths() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) {
    return {};
  }
  const bool osSaves = (c & (1u << 27)) != 0;
  const bool avx = (c & (1u << 28)) != 0;
  const bool fma = (c & (1u << 12)) != 0;
  if (!osSaves || !avx || __get_cpuid_max(0, nullptr) < 7) {
    return {};
  }
  std::uint32_t lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  const std::uint64_t xcr0 = (std::uint64_t{hi} << 32) | lo;
  const bool ymmSaved = (xcr0 & 0x6) == 0x6;    // SSE and AVX state
  const bool zmmSaved = (xcr0 & 0xe6) == 0xe6;  // plus opmask, upper ZMM halves, ZMM16-31
  __cpuid_count(7, 0, a, b, c, d);
  CpuPaths paths;
  paths.avx2 = ymmSaved && fma && (b & (1u << 5)) != 0;
  paths.avx512f = zmmSaved && (b & (1u << 16)) != 0;
  return paths;
}

}  // namespace vastrel::test::sine
