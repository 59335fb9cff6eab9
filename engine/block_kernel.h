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
/// What KernelBlock::rings holds: the history of mono sums the four lines share, and the planes
/// of the Hermite's coefficients c1, c2, c3 of a read, stored at the read's newest neighbour.
inline constexpr int kHistoryRing = 0;
inline constexpr int kCoefficientPlaneC1 = 1;
inline constexpr int kCoefficientPlaneC2 = 2;
inline constexpr int kCoefficientPlaneC3 = 3;
inline constexpr int kKernelRings = 4;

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
  /// RingCells::cells() of the history ring and the coefficient planes (engine/ring.h), indexed
  /// by kHistoryRing and kCoefficientPlaneC1 .. C3, mirrored cells included.
  float* rings[kKernelRings];
  KernelScratch* scratch;
};

/// The kernels; every one gives the same bits. Returns the write index after the block.
int32_t processBlockSse2(const KernelBlock& block);
int32_t processBlockAvx2(const KernelBlock& block);
int32_t processBlockAvx512(const KernelBlock& block);

}  // namespace vastrel::engine
