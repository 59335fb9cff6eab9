// The block kernel with AVX-512F: sixteen frames per group, two registers of eight double lanes
// (engine/simd/avx512.h, engine/simd/pair.h). Compiled with -mavx512f -mavx2; only reached after
// the CPU and the OS have been checked for the 512-bit state.
// GCC 12 warns inside its own AVX-512 headers: the conversions start from an "undefined"
// register it then calls uninitialised. The whole unit, since the warning appears where inlined.
// Clang has no -Wmaybe-uninitialized and does not make the false report.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "engine/block_kernel_impl.h"
#include "engine/simd/avx512.h"
#include "engine/simd/pair.h"

namespace vastrel::engine {

int32_t processBlockAvx512(const KernelBlock& block) { return processBlock<simd::Pair<simd::Avx512>>(block); }

}  // namespace vastrel::engine
