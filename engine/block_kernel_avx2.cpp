// The block kernel with AVX2: sixteen frames per group, two AVX2 groups of two registers of four
// double lanes each (engine/simd/avx2.h, engine/simd/pair.h), so four independent chains of the
// sine, the cubic and the mix run side by side. Compiled with -mavx2 -mfma (the fused
// multiply-add only where a product is exact, see engine/simd/lanes.h); only reached after the
// CPU and the OS have been checked for AVX2 and FMA.
#include "engine/block_kernel_impl.h"
#include "engine/simd/avx2.h"
#include "engine/simd/pair.h"

namespace vastrel::engine {

int32_t processBlockAvx2(const KernelBlock& block) { return processBlock<simd::Pair<simd::Avx2>>(block); }

}  // namespace vastrel::engine
