#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/line_memory.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VASTREL_CLAMP_SSE2 1
#endif

/// Capacity of a delay line's ring, in samples (2^20).
inline constexpr int32_t kRingLength = 1048576;
/// Shortest length a tick uses: the Hermite's four neighbours must all lie in the stored history.
inline constexpr double kMinDelay = 2.0;
/// Longest length a tick uses, for the same reason at the other end of the ring.
inline constexpr double kMaxDelay = 1048574.0;
/// Cells in front of the ring that repeat its end (the left neighbours of cells 0 .. 2).
inline constexpr int32_t kMirrorBefore = 3;
/// Cells after the ring that repeat its start (the right neighbours of the last two cells).
inline constexpr int32_t kMirrorAfter = 2;

static_assert((kRingLength & (kRingLength - 1)) == 0, "the index wrap relies on a power of two");
static_assert(std::atomic<double>::is_always_lock_free, "a line's length must never lock");

/// Where one tick reads: the (wrapped) read position, its integer part, the four neighbour
/// indices of the Hermite and the single-precision fraction between y0 and y1.
struct TapPosition {
  double r;
  int32_t im1;
  int32_t i0;
  int32_t ip1;
  int32_t ip2;
  float t;
};

/// Fractional delay line with four-point Catmull-Rom interpolation over a ring held in the
/// object itself, so a tick never allocates, locks or fails. The ring carries copies of its
/// first two cells after its end and of its last three before its start, so the four neighbours
/// of any integer part, and the three cells before any cell, are adjacent: the block engine reads
/// them with plain vector loads and needs no wrap test per frame.
class cwaveguide {
public:
  cwaveguide() = default;
  virtual ~cwaveguide();

  cwaveguide(const cwaveguide&) = delete;
  cwaveguide& operator=(const cwaveguide&) = delete;

  /// A line on the heap comes from allocateLineMemory, zero already: `new cwaveguide` (without
  /// the parentheses, which would clear all 4 MiB again) gives a line whose ring is all zero.
  static void* operator new(std::size_t size);
  static void operator delete(void* line) noexcept { vastrel::engine::releaseLineMemory(line); }

  /// [control] Sets the length and rewinds the write index; the history stays in the ring.
  void setup(double length);

  /// [audio] Stores x and returns the input of delayLength samples ago, interpolated.
  float tick(float x);

  /// [audio] Changes the length between ticks (the engine does so at the start of a block).
  void setDelayLength(double length) { delayLength.store(length, std::memory_order_relaxed); }
  /// [any] The length as stored, before the clamp a tick applies to it.
  double getDelayLength() const { return delayLength.load(std::memory_order_relaxed); }

  /// [audio] Index of the cell the next input goes to.
  int32_t getWriteIndex() const { return writeIndex; }
  /// [audio] One cell of the ring, read-only (index taken modulo the ring length).
  float sample(int32_t index) const { return cells[kMirrorBefore + (index & kIndexMask)]; }

  /// [audio] The block engine's access: cell j of the ring is ringCells()[kMirrorBefore + j], with the
  /// mirrored cells around it. Whoever writes cells must call refreshMirrors before the next read.
  float* ringCells() { return cells; }
  /// [audio] Copies the ring's first two and last three cells into the mirrored cells.
  void refreshMirrors();
  /// [audio] Sets the write index after a block written through ringCells (taken modulo the ring length).
  void setWriteIndex(int32_t index) { writeIndex = index & kIndexMask; }

  /// A length brought into kMinDelay .. kMaxDelay; NaN becomes kMinDelay, valid lengths pass.
  static double clampLength(double length);

  /// The read position and neighbours for write index w and a length: the length clamped, the
  /// position wrapped into the ring, its integer part and the single-precision fraction.
  /// Pure, so the edge cases of the addressing can be checked without running a line there.
  static TapPosition locate(int32_t w, double length);

private:
  static constexpr int32_t kIndexMask = kRingLength - 1;

  // No initialiser: on the heap the memory is zero already (operator new), and a line inside a
  // value-initialised object is zeroed with it.
  float cells[kMirrorBefore + kRingLength + kMirrorAfter];
  int32_t writeIndex = 0;
  // Written by the engine between blocks, read once by each tick.
  std::atomic<double> delayLength{0.0};
};

// Over-aligned lines would need the aligned form of operator new, which calloc does not give.
static_assert(alignof(cwaveguide) <= alignof(std::max_align_t), "lines come from calloc");

inline void* cwaveguide::operator new(std::size_t size) {
  if (void* line = vastrel::engine::allocateLineMemory(size)) return line;
  throw std::bad_alloc();
}

inline double cwaveguide::clampLength(double length) {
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

inline TapPosition cwaveguide::locate(int32_t w, double length) {
  const double d = clampLength(length);

  double r = static_cast<double>(w) - d;
  if (r < 0.0) {
    r += static_cast<double>(kRingLength);
  }
  // A position a hair below zero can round up to the ring length itself: that is position 0.
  if (r >= static_cast<double>(kRingLength)) {
    r = 0.0;
  }

  // r is in 0 .. 1048576 exclusive here, so truncation is floor.
  const int32_t i0 = static_cast<int32_t>(r);

  TapPosition p;
  p.r = r;
  p.i0 = i0;
  p.im1 = (i0 - 1) & kIndexMask;
  p.ip1 = (i0 + 1) & kIndexMask;
  p.ip2 = (i0 + 2) & kIndexMask;
  // Rounded to single before the integer part comes off, not after: far into the ring the
  // fraction moves in 1/16-sample steps, and that coarseness is part of how the effect sounds.
  p.t = static_cast<float>(r) - static_cast<float>(i0);
  return p;
}
