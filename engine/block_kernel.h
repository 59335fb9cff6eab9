#pragma once
// The block kernels' interface: plain data in, one function per instruction set. Each kernel is
// its own translation unit compiled for its instruction set; this header declares nothing inline.

#include <cstdint>

namespace vastrel::engine {

/// Frames processed per pass of a kernel: the scratch arrays below hold one pass.
inline constexpr int32_t kKernelChunk = 256;
/// Widest group of frames a kernel works on at once: room after a pass for the lanes of its last,
/// partial group.
inline constexpr int32_t kKernelMaxWidth = 16;
/// Lines of the processor.
inline constexpr int kKernelLines = 4;

/// History cells kept in front of a pass's mono sums: a cell's interpolation coefficients
/// need the three before it.
inline constexpr int32_t kMonoLead = 3;

/// Per-pass intermediate values, one float per frame (kept in the engine, not on the stack).
struct KernelScratch {
  float mono[kMonoLead + kKernelChunk + kKernelMaxWidth];
  float phase[kKernelChunk + kKernelMaxWidth];
  double phaseD[kKernelChunk + kKernelMaxWidth];  ///< the same phases, as the doubles they are
  float sineWeight[kKernelChunk + kKernelMaxWidth];
  float cosineWeight[kKernelChunk + kKernelMaxWidth];
  float tap[kKernelLines][kKernelChunk + kKernelMaxWidth];
  float left[kKernelMaxWidth];
  float right[kKernelMaxWidth];
  float outLeft[kKernelMaxWidth];
  float outRight[kKernelMaxWidth];
};

/// One block: what processReplacing read once at its start, and where the state lives.
struct KernelBlock {
  const float* in0;
  const float* in1;
  float* out0;
  float* out1;
  int32_t frames;  ///< > 0
  float wetGain;   ///< already rounded to single
  float lfoIncrement;
  float* lfoPhase;               ///< advanced by the kernel
  int32_t writeIndex;            ///< shared by the four lines
  double lengths[kKernelLines];  ///< already clamped into 2 .. 1048574
  /// Each line's ringCells(), mirrored cells included: line 0's holds the history the four
  /// share, lines 1 to 3's the interpolation coefficients (see block_kernel_impl.h).
  float* cells[kKernelLines];
  KernelScratch* scratch;
};

/// The kernels; every one gives the same bits. Returns the write index after the block.
int32_t processBlockSse2(const KernelBlock& block);
int32_t processBlockAvx2(const KernelBlock& block);
int32_t processBlockAvx512(const KernelBlock& block);

}  // namespace vastrel::engine
