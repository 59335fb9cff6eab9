// The block kernel with SSE2, the floor every x86 build can run: four frames per group, as two
// registers of two double lanes each (engine/simd/sse2.h).
#include "engine/block_kernel_impl.h"
#include "engine/simd/sse2.h"

namespace vastrel::engine {

int32_t processBlockSse2(const KernelBlock& block) { return processBlock<simd::Sse2>(block); }

}  // namespace vastrel::engine
