// The storage of the four delay lines and the constants of its addressing. All four lines take
// the same mono sum at the same write index, so they share one history ring of past sums; beside
// it lie three coefficient planes of the same shape, which hold for every cell the Hermite's
// coefficients c1, c2 and c3 of a read there (see block_kernel_impl.h). A line is then no more
// than its length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/line_memory.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VASTREL_CLAMP_SSE2 1
#endif

/// Cells of the history ring and of each coefficient plane, in samples (2^20).
inline constexpr int32_t kRingLength = 1048576;
/// Shortest length a read uses: the Hermite's four neighbours must all lie in the stored history.
inline constexpr double kMinDelay = 2.0;
/// Longest length a read uses, for the same reason at the other end of the ring.
inline constexpr double kMaxDelay = 1048574.0;
/// Cells in front of the ring that repeat its end (the left neighbours of cells 0 .. 2).
inline constexpr int32_t kMirrorBefore = 3;
/// Cells after the ring that repeat its start (the right neighbours of the last two cells).
inline constexpr int32_t kMirrorAfter = 2;

static_assert((kRingLength & (kRingLength - 1)) == 0, "the index wrap relies on a power of two");

/// [any] A length brought into kMinDelay .. kMaxDelay; NaN becomes kMinDelay, valid lengths
/// pass untouched.
double clampLength(double length);

/// kRingLength cells in memory of their own, with copies of the last three before them and of
/// the first two after them, so that the four neighbours of any integer part, and the three cells
/// before any cell, are adjacent: the kernels read them with plain vector loads and need no wrap
/// test per frame. The history ring and each coefficient plane is one of these.
class RingCells {
public:
  RingCells() = default;
  RingCells(const RingCells&) = delete;
  RingCells& operator=(const RingCells&) = delete;

  /// [control] Memory from allocateLineMemory, zero already: `new RingCells` (without the
  /// parentheses, which would clear all 4 MiB again) gives cells that are all zero.
  static void* operator new(std::size_t size);
  /// [control]
  static void operator delete(void* cells) noexcept { vastrel::engine::releaseLineMemory(cells); }

  /// [audio] Cell j of the ring is cells()[kMirrorBefore + j], with the mirrored cells around it.
  /// Whoever writes cells brings the mirrored ones up to date before the next read.
  float* cells() { return storage; }
  /// [audio] One cell of the ring, read-only (index taken modulo the ring length).
  float at(int32_t index) const { return storage[kMirrorBefore + (index & (kRingLength - 1))]; }

private:
  // No initialiser: on the heap the memory is zero already (operator new).
  float storage[kMirrorBefore + kRingLength + kMirrorAfter];
};

// Over-aligned cells would need the aligned form of operator new, which calloc does not give.
static_assert(alignof(RingCells) <= alignof(std::max_align_t), "ring cells come from calloc");

inline void* RingCells::operator new(std::size_t size) {
  if (void* cells = vastrel::engine::allocateLineMemory(size)) return cells;
  throw std::bad_alloc();
}

inline double clampLength(double length) {
  // Outside 2 .. 1048574 the neighbours would leave the stored history (or the ring), so a host's
  // NaN or absurd Size or rate must not reach the indexing. Valid lengths pass untouched, so the
  // clamp costs nothing in exactness, and it must cost no branch either: GCC turns the two
  // compare-and-selects below into one compare and a jump, so on SSE2 the instructions are asked
  // for directly. maxsd returns its second operand when either is NaN: NaN becomes the minimum.
#if VASTREL_CLAMP_SSE2
  const __m128d atLeastMin = _mm_max_sd(_mm_set_sd(length), _mm_set_sd(kMinDelay));
  return _mm_cvtsd_f64(_mm_min_sd(atLeastMin, _mm_set_sd(kMaxDelay)));
#else
  const double atLeastMin = length > kMinDelay ? length : kMinDelay;
  return atLeastMin < kMaxDelay ? atLeastMin : kMaxDelay;
#endif
}
#undef VASTREL_CLAMP_SSE2
