#pragma once
// The block kernel, written once over a lane type V and included by one translation unit per
// instruction set (block_kernel_sse2.cpp, _avx2.cpp, _avx512.cpp). Everything here has internal
// linkage: those units are compiled with different instruction sets, and a shared out-of-line
// copy of anything (an inline function, a template instantiation) could be one built for AVX
// that the linker then hands to the SSE2 path. So: no standard-library templates or inline
// functions below, only intrinsics and functions of this anonymous namespace.
//
// V provides, for kWidth frames at once, each value a double in its own lane:
//   D load(const float*), void store(float*, D)   floats in, doubles rounded to single out
//   D rounded(D)                                   the rounding to single, kept in double
//   D splat(double), add, sub, mul
//   D positions(int32_t w)                         w, w + 1, ... as doubles
//   D wrapIntoRing(D r)                            r < 0: r + ring length; r >= ring length: 0
//   I truncate(D), D fraction(D r, I i0)           integer part; single(r) - single(i0)
//   int32_t first(I), bool consecutive(I, int32_t) the lanes' integer parts are first, first + 1...
//   void storeInts(int32_t*, I), D loadDoubles(const double*), void storeDoubles(double*, D)
//   D sine(D)                                      the LFO's sine (engine/sine.h) in lanes
//   bool allEqual(D, D), bool allBelow(D, double)   comparisons over all lanes
// and F, kWidth floats: F loadF(const float*), void storeF(float*, F), F addF, mulF, splatF(float),
// D widen(F), F narrow(D).
//
// Where both operands of a sum or product are floats, the float instruction is used instead of
// the double one and its rounding: the exact result of such an operation, formed in double,
// is either exact or rounded once to 53 bits, and 53 >= 2 x 24 + 2 makes rounding that to single
// the same as rounding the exact result to single directly (so also for subnormal results).

#include <cstdint>

#include "engine/block_kernel.h"
#include "engine/cwaveguide.h"
#include "engine/to_single.h"

namespace vastrel::engine {
namespace {

constexpr double kTwoPiD = static_cast<double>(6.2831855f);
constexpr double kCosineLeadD = 0.25;
constexpr double kTermWeightD = 0.5;
constexpr float kTwoPiF = 6.2831855f;
constexpr float kTermWeightF = 0.5f;
constexpr int32_t kMask = kRingLength - 1;

/// The smaller of two frame counts.
int32_t smaller(int32_t a, int32_t b) { return a < b ? a : b; }

/// Copies the ring's first two cells after its end and its last cell before its start.
void refreshMirrors(float* cells) {
  cells[0] = cells[kMirrorBefore + kRingLength - 1];
  cells[kMirrorBefore + kRingLength] = cells[kMirrorBefore];
  cells[kMirrorBefore + kRingLength + 1] = cells[kMirrorBefore + 1];
}

/// One frame of one line, for lengths too short to run a group of frames at once; the same
/// steps as cwaveguide::tick. d is already clamped.
float tickOne(float* cells, int32_t w, double d, float x) {
  double r = static_cast<double>(w) - d;
  if (r < 0.0) {
    r += static_cast<double>(kRingLength);
  }
  if (r >= static_cast<double>(kRingLength)) {
    r = 0.0;
  }
  const int32_t i0 = static_cast<int32_t>(r);
  // With the mirrored cells, the neighbours i0 - 1 .. i0 + 2 are cells i0 .. i0 + 3.
  const double ym1 = cells[i0];
  const double y0 = cells[i0 + 1];
  const double y1 = cells[i0 + 2];
  const double y2 = cells[i0 + 3];
  const double t = static_cast<float>(r) - static_cast<float>(i0);
  const float c1 = toSingle(0.5 * (y1 - ym1));
  const float c2 = toSingle(((ym1 - 2.5 * y0) + 2.0 * y1) - 0.5 * y2);
  const float c3 = toSingle(1.5 * (y0 - y1) + 0.5 * (y2 - ym1));
  const float out = toSingle(((static_cast<double>(c3) * t + c2) * t + c1) * t + y0);
  cells[kMirrorBefore + w] = x;
  refreshMirrors(cells);
  return out;
}

/// One group of kW frames of one line: the frames' write indices are `at`, at + 1, ... (also
/// as doubles in `position`), `valid` of them belong to the pass. Reads first, then writes; see
/// linesInGroups for when that order is allowed.
template <class V, bool kMayWrap>
inline void lineGroup(float* cells, typename V::D position, typename V::D length, int32_t at, int32_t valid, bool edge,
                      const float* mono, float* tap) {
  constexpr int32_t kW = V::kWidth;
  // Read positions, wrapped into the ring; lanes past the pass are computed and thrown away.
  auto r = V::sub(position, length);
  if constexpr (kMayWrap) {
    r = V::wrapIntoRing(r);
  }
  const auto i0 = V::truncate(r);
  const auto t = V::fraction(r, i0);

  // The four neighbours of consecutive integer parts are four overlapping runs of cells. Where
  // the integer parts skip or repeat (the read wrapping to the ring's end, or a position that
  // rounds onto the next integer), each lane fetches its own.
  typename V::D ym1, y0, y1, y2;
  const int32_t first = V::first(i0);
  if (V::consecutive(i0, first)) {
    const float* base = cells + first;
    ym1 = V::load(base);
    y0 = V::load(base + 1);
    y1 = V::load(base + 2);
    y2 = V::load(base + 3);
  } else {
    alignas(64) int32_t index[kW];
    alignas(64) float a[kW], b[kW], c[kW], e[kW];
    V::storeInts(index, i0);
    for (int32_t j = 0; j < kW; ++j) {
      a[j] = cells[index[j]];
      b[j] = cells[index[j] + 1];
      c[j] = cells[index[j] + 2];
      e[j] = cells[index[j] + 3];
    }
    ym1 = V::load(a);
    y0 = V::load(b);
    y1 = V::load(c);
    y2 = V::load(e);
  }

  // The Hermite's coefficients, each rounded to single, then the cubic in Horner form.
  const auto c1 = V::rounded(V::mul(V::splat(0.5), V::sub(y1, ym1)));
  const auto c2 = V::rounded(
      V::sub(V::add(V::sub(ym1, V::mul(V::splat(2.5), y0)), V::mul(V::splat(2.0), y1)), V::mul(V::splat(0.5), y2)));
  const auto c3 = V::rounded(V::add(V::mul(V::splat(1.5), V::sub(y0, y1)), V::mul(V::splat(0.5), V::sub(y2, ym1))));
  const auto out = V::add(V::mul(V::add(V::mul(V::add(V::mul(c3, t), c2), t), c1), t), y0);
  V::store(tap, out);

  // Then the group's inputs go into the ring. A pass never crosses the ring's end, so cells 0
  // and 1 can only be written by the first group of a pass and cell 1048575 only by its last:
  // the mirrored cells are brought up to date after those two groups (`edge`), before any
  // later read.
  if (valid == kW) {
    V::storeF(cells + kMirrorBefore + at, V::loadF(mono));
  } else {
    for (int32_t j = 0; j < valid; ++j) {
      cells[kMirrorBefore + at + j] = mono[j];
    }
  }
  if (edge) {
    refreshMirrors(cells);
  }
}

/// kCount lines over a pass of n frames from write index w (w + n stays within the ring), kW
/// frames per group, the lines side by side so they share the group's addressing. Valid only
/// when every line's d >= kW + 3: then no frame of a group reads a cell written by an earlier
/// frame of the same group (the newest cell a read reaches is floor(d) - 2 frames old), so the
/// group's reads may all come first and its writes after.
template <class V, int kCount, bool kMayWrap>
void linesInGroupsWrapping(float* const* cells, const double* d, int32_t w, int32_t n, const float* mono,
                           float* const* tap) {
  constexpr int32_t kW = V::kWidth;
  typename V::D length[kCount];
  for (int i = 0; i < kCount; ++i) {
    length[i] = V::splat(d[i]);
  }
  auto position = V::positions(w);
  const auto groupStep = V::splat(static_cast<double>(kW));
  for (int32_t g = 0; g < n; g += kW) {
    const int32_t valid = smaller(kW, n - g);
    const bool edge = g == 0 || g + kW >= n;
#pragma GCC unroll 4
    for (int i = 0; i < kCount; ++i) {
      lineGroup<V, kMayWrap>(cells[i], position, length[i], w + g, valid, edge, mono + g, tap[i] + g);
    }
    position = V::add(position, groupStep);
  }
}

/// linesInGroupsWrapping, without the wrap of the read positions when no line's first read
/// position of the pass is below zero: positions only grow through a pass, and with w + n within
/// the ring and d >= kW + 3 none reaches the ring's end either.
template <class V, int kCount>
void linesInGroups(float* const* cells, const double* d, int32_t w, int32_t n, const float* mono, float* const* tap) {
  bool mayWrap = false;
  for (int i = 0; i < kCount; ++i) {
    mayWrap = mayWrap || !(static_cast<double>(w) - d[i] >= 0.0);
  }
  if (mayWrap) {
    linesInGroupsWrapping<V, kCount, true>(cells, d, w, n, mono, tap);
  } else {
    linesInGroupsWrapping<V, kCount, false>(cells, d, w, n, mono, tap);
  }
}

/// One step of the LFO phase, rounded to single, with its single wrap.
float stepPhase(float phase, double increment) {
  phase = toSingle(static_cast<double>(phase) + increment);
  if (phase >= 1.0f) {
    phase = toSingle(static_cast<double>(phase) - 1.0);
  }
  return phase;
}

/// The phases of n frames after `phase` into out; returns the last. Stepping frame by frame
/// would chain one rounded addition per frame. Instead, within a group of frames, the phases are
/// guessed as an arithmetic series with the step the first frame takes (exact while the phase
/// stays within one power of two and below 1), and the guess is kept only if every lane is
/// proved right: each guessed phase must be exactly the step applied to the one before it, the
/// first one being the true phase. A group where the proof fails (a wrap, a power of two, a
/// tie in the rounding) is stepped frame by frame.
template <class V>
float lfoPhases(float phase, double increment, int32_t n, float* out) {
  constexpr int32_t kW = V::kWidth;
  const auto index = V::positions(0);
  const auto following = V::add(index, V::splat(1.0));
  const auto inc = V::splat(increment);
  int32_t k = 0;
  for (; k + kW <= n; k += kW) {
    const double p = phase;
    const auto step = V::splat(static_cast<double>(toSingle(p + increment)) - p);
    const auto before = V::rounded(V::add(V::splat(p), V::mul(index, step)));
    const auto guess = V::rounded(V::add(V::splat(p), V::mul(following, step)));
    if (V::allEqual(V::rounded(V::add(before, inc)), guess) && V::allBelow(guess, 1.0)) {
      V::store(out + k, guess);
      phase = out[k + kW - 1];
    } else {
      for (int32_t j = 0; j < kW; ++j) {
        phase = stepPhase(phase, increment);
        out[k + j] = phase;
      }
    }
  }
  for (; k < n; ++k) {
    phase = stepPhase(phase, increment);
    out[k] = phase;
  }
  return phase;
}

template <class V>
int32_t processBlock(const KernelBlock& block) {
  constexpr int32_t kW = V::kWidth;
  KernelScratch& s = *block.scratch;
  const double wetGain = block.wetGain;
  const double increment = block.lfoIncrement;
  float phase = *block.lfoPhase;
  int32_t w = block.writeIndex;

  for (int32_t done = 0; done < block.frames;) {
    // A pass never crosses the end of the ring with its writes.
    const int32_t n = smaller(smaller(kKernelChunk, block.frames - done), kRingLength - w);
    const int32_t padded = (n + kW - 1) / kW * kW;
    const float* in0 = block.in0 + done;
    const float* in1 = block.in1 + done;
    float* out0 = block.out0 + done;
    float* out1 = block.out1 + done;

    // The mono sum of the pass, read before any output of it is written (in-place hosts).
    for (int32_t g = 0; g < padded; g += kW) {
      const float* l = in0 + g;
      const float* r = in1 + g;
      if (g + kW > n) {
        for (int32_t j = 0; j < kW; ++j) {
          s.left[j] = g + j < n ? in0[g + j] : 0.0f;
          s.right[j] = g + j < n ? in1[g + j] : 0.0f;
        }
        l = s.left;
        r = s.right;
      }
      V::storeF(s.mono + g, V::addF(V::loadF(l), V::loadF(r)));
    }

    phase = lfoPhases<V>(phase, increment, n, s.phase);
    for (int32_t k = n; k < padded; ++k) {
      s.phase[k] = phase;
    }

    // Sine and cosine weights: the angle rounded to single before its sine is taken in double;
    // the cosine is the sine a quarter cycle ahead.
    for (int32_t g = 0; g < padded; g += kW) {
      const auto p = V::load(s.phase + g);
      const auto sinArg = V::widen(V::mulF(V::loadF(s.phase + g), V::splatF(kTwoPiF)));
      const auto cosArg = V::rounded(V::mul(V::add(p, V::splat(kCosineLeadD)), V::splat(kTwoPiD)));
      const auto sine = V::narrow(V::sine(sinArg));
      const auto cosine = V::narrow(V::sine(cosArg));
      V::storeF(s.sineWeight + g, V::mulF(sine, V::splatF(kTermWeightF)));
      V::storeF(s.cosineWeight + g, V::mulF(cosine, V::splatF(kTermWeightF)));
    }

    // The four lines over the whole pass: side by side in groups when all are long enough
    // (always with sane settings), else each on its own, frame by frame where it is short.
    float* taps[kKernelLines] = {s.tap[0], s.tap[1], s.tap[2], s.tap[3]};
    bool allLong = true;
    for (int line = 0; line < kKernelLines; ++line) {
      allLong = allLong && block.lengths[line] >= static_cast<double>(kW + 3);
    }
    if (allLong) {
      linesInGroups<V, kKernelLines>(block.cells, block.lengths, w, n, s.mono, taps);
    } else {
      for (int line = 0; line < kKernelLines; ++line) {
        float* cells = block.cells[line];
        const double d = block.lengths[line];
        if (d >= static_cast<double>(kW + 3)) {
          linesInGroups<V, 1>(&block.cells[line], &block.lengths[line], w, n, s.mono, &taps[line]);
        } else {
          for (int32_t k = 0; k < n; ++k) {
            taps[line][k] = tickOne(cells, w + k, d, s.mono[k]);
          }
          for (int32_t k = n; k < padded; ++k) {
            taps[line][k] = 0.0f;
          }
        }
      }
    }

    // The mix, rounded to single after each step, and the side signal in with opposite signs.
    const auto gain = V::splat(wetGain);
    for (int32_t g = 0; g < padded; g += kW) {
      const bool whole = g + kW <= n;
      const float* l = whole ? in0 + g : s.left;
      const float* r = whole ? in1 + g : s.right;
      const auto left = V::load(l);
      const auto right = V::load(r);
      const auto sw = V::load(s.sineWeight + g);
      const auto cw = V::load(s.cosineWeight + g);
      auto acc = V::widen(V::mulF(V::loadF(s.tap[0] + g), V::loadF(s.sineWeight + g)));
      acc = V::rounded(V::sub(acc, V::mul(V::load(s.tap[1] + g), cw)));
      acc = V::rounded(V::sub(acc, V::mul(V::load(s.tap[2] + g), sw)));
      const auto wet = V::rounded(V::add(acc, V::mul(V::load(s.tap[3] + g), cw)));
      const auto o0 = V::add(left, V::mul(wet, gain));
      const auto o1 = V::sub(right, V::mul(wet, gain));
      if (whole) {
        V::store(out0 + g, o0);
        V::store(out1 + g, o1);
      } else {
        V::store(s.outLeft, o0);
        V::store(s.outRight, o1);
        for (int32_t j = 0; g + j < n; ++j) {
          out0[g + j] = s.outLeft[j];
          out1[g + j] = s.outRight[j];
        }
      }
    }

    done += n;
    w = (w + n) & kMask;
  }
  *block.lfoPhase = phase;
  return w;
}

}  // namespace
}  // namespace vastrel::engine
