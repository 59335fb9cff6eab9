#pragma once
// The block kernel, written once over a lane type V and included by one translation unit per
// instruction set (block_kernel_sse2.cpp, _avx2.cpp, _avx512.cpp). Everything here has internal
// linkage: those units are compiled with different instruction sets, and a shared out-of-line
// copy of anything (an inline function, a template instantiation) could be one built for AVX
// that the linker then hands to the SSE2 path. So: no standard-library templates or inline
// functions below, only intrinsics and functions of this anonymous namespace.
//
// V is a lane type of engine/simd/ (its operations are listed in engine/simd/lanes.h), kWidth
// frames at once, each value a double in its own lane; the LFO's sine is lfoSineLanes<V>
// (engine/sine.h), written once over the same type.
//
// Where both operands of a sum or product are floats, the float instruction is used instead of
// the double one and its rounding: the exact result of such an operation, formed in double,
// is either exact or rounded once to 53 bits, and 53 >= 2 x 24 + 2 makes rounding that to single
// the same as rounding the exact result to single directly (so also for subnormal results).

#include <emmintrin.h>

#include <cstdint>

#include "engine/block_kernel.h"
#include "engine/ring.h"
#include "engine/simd/pair.h"
#include "engine/sine.h"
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

// All four lines take the same mono sum at the same write index, so they share one history
// ring. The Hermite's coefficients c1, c2, c3 of a read depend on the cell and its three
// neighbours only, so they are computed once, when the last of those neighbours arrives, into
// the three coefficient planes, instead of once per line and frame. The coefficients of the read
// at integer part i are stored at cell i + 2 (the newest neighbour), in the same operations and
// roundings as a frame-by-frame read would use. A read then costs its fraction and the cubic.
constexpr int kHistory = kHistoryRing;
constexpr int kC1 = kCoefficientPlaneC1;
constexpr int kC2 = kCoefficientPlaneC2;
constexpr int kC3 = kCoefficientPlaneC3;

/// Copies the ring's first cells after its end and its last cells before its start.
void refreshMirrors(float* cells) {
  for (int32_t j = 0; j < kMirrorBefore; ++j) {
    cells[j] = cells[kRingLength + j];
  }
  for (int32_t j = 0; j < kMirrorAfter; ++j) {
    cells[kMirrorBefore + kRingLength + j] = cells[kMirrorBefore + j];
  }
}

/// Cell k of the ring (mirrored cells reach below 0 and past the end).
inline float* cellAt(float* cells, int32_t k) { return cells + kMirrorBefore + k; }

/// Stores x into history cell k (within the ring) and the coefficients it completes, those of
/// integer part k - 2, from cells k - 3 .. k.
void storeOne(float* const* rings, int32_t k, float x) {
  *cellAt(rings[kHistory], k) = x;
  const float* y = cellAt(rings[kHistory], k);
  const double ym1 = y[-3];
  const double y0 = y[-2];
  const double y1 = y[-1];
  const double y2 = y[0];
  *cellAt(rings[kC1], k) = toSingle(0.5 * (y1 - ym1));
  *cellAt(rings[kC2], k) = toSingle(((ym1 - 2.5 * y0) + 2.0 * y1) - 0.5 * y2);
  *cellAt(rings[kC3], k) = toSingle(1.5 * (y0 - y1) + 0.5 * (y2 - ym1));
}

/// One read of one line, for lengths too short to run a group of frames at once; the same
/// steps as a frame-by-frame delay line, from the history itself. d is already clamped.
float readOne(float* history, int32_t w, double d) {
  double r = static_cast<double>(w) - d;
  if (r < 0.0) {
    r += static_cast<double>(kRingLength);
  }
  if (r >= static_cast<double>(kRingLength)) {
    r = 0.0;
  }
  const int32_t i0 = static_cast<int32_t>(r);
  // With the mirrored cells, the neighbours i0 - 1 .. i0 + 2 are adjacent.
  const float* y = cellAt(history, i0);
  const double ym1 = y[-1];
  const double y0 = y[0];
  const double y1 = y[1];
  const double y2 = y[2];
  const double t = static_cast<float>(r) - static_cast<float>(i0);
  const float c1 = toSingle(0.5 * (y1 - ym1));
  const float c2 = toSingle(((ym1 - 2.5 * y0) + 2.0 * y1) - 0.5 * y2);
  const float c3 = toSingle(1.5 * (y0 - y1) + 0.5 * (y2 - ym1));
  return toSingle(((static_cast<double>(c3) * t + c2) * t + c1) * t + y0);
}

/// The Hermite's cubic in Horner form from stored coefficients, rounded to single.
template <class V>
inline typename V::F cubic(typename V::D y0, typename V::D c1, typename V::D c2, typename V::D c3, typename V::D t) {
  return V::narrow(V::add(V::mul(V::add(V::mul(V::addExactProduct(c2, c3, t), t), c1), t), y0));
}

/// The reads of one line for a group of kW frames whose write indices are `position` (as
/// doubles): the fraction, the stored coefficients and the cubic.
template <class V, bool kMayWrap>
inline typename V::F readGroup(float* const* rings, typename V::D position, typename V::D length) {
  constexpr int32_t kW = V::kWidth;
  // Read positions, wrapped into the ring; lanes past the pass are computed and thrown away.
  auto r = V::sub(position, length);
  if constexpr (kMayWrap) {
    r = V::wrapInto(r, V::splat(static_cast<double>(kRingLength)));
  }
  const auto i0 = V::truncate(r);
  const auto t = V::fraction(r, i0);

  // Consecutive integer parts read consecutive cells. Where they skip or repeat (the read
  // wrapping to the ring's end, or a position that rounds onto the next integer), each lane
  // fetches its own.
  typename V::D y0, c1, c2, c3;
  const int32_t first = V::first(i0);
  if (V::consecutive(i0, first)) {
    y0 = V::load(cellAt(rings[kHistory], first));
    c1 = V::load(cellAt(rings[kC1], first + 2));
    c2 = V::load(cellAt(rings[kC2], first + 2));
    c3 = V::load(cellAt(rings[kC3], first + 2));
  } else {
    alignas(64) int32_t index[kW];
    alignas(64) float a[kW], b[kW], c[kW], e[kW];
    V::storeInts(index, i0);
    for (int32_t j = 0; j < kW; ++j) {
      a[j] = *cellAt(rings[kHistory], index[j]);
      b[j] = *cellAt(rings[kC1], index[j] + 2);
      c[j] = *cellAt(rings[kC2], index[j] + 2);
      e[j] = *cellAt(rings[kC3], index[j] + 2);
    }
    y0 = V::load(a);
    c1 = V::load(b);
    c2 = V::load(c);
    c3 = V::load(e);
  }
  return cubic<V>(y0, c1, c2, c3, t);
}

/// A line whose reads through a pass all have the same fraction t and consecutive integer
/// parts from `first` on (see steadyRead).
struct SteadyRead {
  bool steady;
  int32_t first;
  double t;
};

/// Whether the reads of a line of length d over the frames w .. w + n - 1 of a pass are steady,
/// and where they start. The frames' read positions r = (w + k) - d grow by exactly one per
/// frame; if none wraps and all lie strictly inside one power of two [2^m, 2^(m + 1)), the
/// rounding of r to double and then to single changes only its fraction, and always the same
/// way (the integer parts are even multiples of both grids, m being below 20), so the integer
/// part of r goes up by one and single(r) - i0 stays the same. Checked on the first and the last
/// frame, whose positions bound the others.
SteadyRead steadyRead(int32_t w, int32_t n, double d) {
  const double r0 = static_cast<double>(w) - d;
  const double last = static_cast<double>(w + n - 1) - d;
  SteadyRead s{false, 0, 0.0};
  if (!(r0 >= 1.0)) {
    return s;  // a wrap into the ring, or below the first power of two a run can span
  }
  // The power of two at or below r0: its exponent bits alone.
  const __m128d exponent = _mm_castsi128_pd(_mm_set_epi32(0x7FF00000, 0, 0x7FF00000, 0));
  const double below = _mm_cvtsd_f64(_mm_and_pd(_mm_set_sd(r0), exponent));
  if (r0 > below && last < 2.0 * below) {
    s.steady = true;
    s.first = static_cast<int32_t>(r0);
    s.t = static_cast<double>(static_cast<float>(r0) - static_cast<float>(s.first));
  }
  return s;
}

/// The reads of one steady line for a group of kW frames from integer part i0 on.
template <class V>
inline typename V::F readSteady(float* const* rings, int32_t i0, typename V::D t) {
  const auto y0 = V::load(cellAt(rings[kHistory], i0));
  const auto c1 = V::load(cellAt(rings[kC1], i0 + 2));
  const auto c2 = V::load(cellAt(rings[kC2], i0 + 2));
  const auto c3 = V::load(cellAt(rings[kC3], i0 + 2));
  return cubic<V>(y0, c1, c2, c3, t);
}

/// What the mix of a pass needs besides the taps: the LFO phases of its frames, its inputs
/// and outputs (with copies of a partial last group's inputs in the scratch) and the wet gain.
struct PassMix {
  const float* phase;
  const float* in0;
  const float* in1;
  float* out0;
  float* out1;
  KernelScratch* scratch;
  double wetGain;
};

/// The LFO's sine and cosine weights of the group of frames at `phase`: the angle rounded to
/// single before its sine is taken in double; the cosine is the sine a quarter cycle ahead. The
/// two sines go through one call on a pair of lane groups, so their chains run side by side.
template <class V>
struct Weights {
  typename V::F sine;
  typename V::F cosine;
};

template <class V>
inline Weights<V> weightsAt(const float* phase, const double* phaseD) {
  const auto p = V::loadDoubles(phaseD);
  const auto sinArg = V::widen(V::mulF(V::loadF(phase), V::splatF(kTwoPiF)));
  const auto cosArg = V::rounded(V::mul(V::add(p, V::splat(kCosineLeadD)), V::splat(kTwoPiD)));
  const auto both = lfoSineLanes<simd::Pair<V>>({sinArg, cosArg});
  return {V::mulF(V::narrow(both.a), V::splatF(kTermWeightF)), V::mulF(V::narrow(both.b), V::splatF(kTermWeightF))};
}

/// The mix of the group of frames g .. g + kW of a pass (n frames) from its four taps, rounded
/// to single after each step, and the side signal into the outputs with opposite signs.
template <class V>
inline void mixGroup(const PassMix& m, int32_t g, int32_t n, const typename V::F* tap) {
  constexpr int32_t kW = V::kWidth;
  KernelScratch& s = *m.scratch;
  const Weights<V> weight{V::loadF(s.sineWeight + g), V::loadF(s.cosineWeight + g)};
  const auto sw = V::widen(weight.sine);
  const auto cw = V::widen(weight.cosine);
  auto acc = V::widen(V::mulF(tap[0], weight.sine));
  acc = V::rounded(V::subExactProduct(acc, V::widen(tap[1]), cw));
  acc = V::rounded(V::subExactProduct(acc, V::widen(tap[2]), sw));
  const auto wet = V::rounded(V::addExactProduct(acc, V::widen(tap[3]), cw));
  const bool whole = g + kW <= n;
  const auto left = V::load(whole ? m.in0 + g : s.left);
  const auto right = V::load(whole ? m.in1 + g : s.right);
  const auto gain = V::splat(m.wetGain);
  const auto o0 = V::addExactProduct(left, wet, gain);
  const auto o1 = V::subExactProduct(right, wet, gain);
  if (whole) {
    V::store(m.out0 + g, o0);
    V::store(m.out1 + g, o1);
  } else {
    V::store(s.outLeft, o0);
    V::store(s.outRight, o1);
    for (int32_t j = 0; g + j < n; ++j) {
      m.out0[g + j] = s.outLeft[j];
      m.out1[g + j] = s.outRight[j];
    }
  }
}

/// Stores the kW inputs of a whole group into history cells `at` on and the coefficients they
/// complete. `mono` points at the group's first input and has the three cells before it in
/// front, so the neighbours come from there rather than back from the ring just written.
template <class V>
inline void storeGroup(float* const* rings, int32_t at, const float* mono) {
  V::storeF(cellAt(rings[kHistory], at), V::loadF(mono));
  typename V::D ym1, y0, y1, y2;
  V::window(mono - 3, ym1, y0, y1, y2);
  V::store(cellAt(rings[kC1], at), V::mul(V::splat(0.5), V::sub(y1, ym1)));
  V::store(cellAt(rings[kC2], at),
           V::subExactProduct(V::addExactProduct(V::subExactProduct(ym1, V::splat(2.5), y0), V::splat(2.0), y1),
                              V::splat(0.5), y2));
  V::store(cellAt(rings[kC3], at),
           V::addExactProduct(V::mul(V::splat(1.5), V::sub(y0, y1)), V::splat(0.5), V::sub(y2, ym1)));
}

/// The four lines over a pass of n frames from write index w (w + n stays within the ring), kW
/// frames per group. Valid only when every line's d >= kW + 3: then the newest cell a group's
/// reads reach (its coefficients at the integer part + 2) is older than the group, so its reads
/// may all come first and its writes after. Steady lines skip the addressing of each group.
template <class V, bool kMayWrap>
void linesInGroupsWrapping(float* const* rings, const double* d, const SteadyRead* steady, int32_t w, int32_t n,
                           const float* mono, const PassMix& mix) {
  constexpr int32_t kW = V::kWidth;
  typename V::D length[kKernelLines];
  typename V::D fraction[kKernelLines];
  for (int i = 0; i < kKernelLines; ++i) {
    length[i] = V::splat(d[i]);
    fraction[i] = V::splat(steady[i].t);
  }
  auto position = V::positions(w);
  const auto groupStep = V::splat(static_cast<double>(kW));
  for (int32_t g = 0; g < n; g += kW) {
    typename V::F tap[kKernelLines];
#pragma GCC unroll 4
    for (int i = 0; i < kKernelLines; ++i) {
      if (steady[i].steady) {
        tap[i] = readSteady<V>(rings, steady[i].first + g, fraction[i]);
      } else {
        tap[i] = readGroup<V, kMayWrap>(rings, position, length[i]);
      }
    }
    if (g + kW <= n) {
      storeGroup<V>(rings, w + g, mono + g);
    } else {
      for (int32_t k = g; k < n; ++k) {
        storeOne(rings, w + k, mono[k]);
      }
    }
    // A pass never crosses the ring's end, so cells 0 and 1 can only be written by the first
    // group of a pass and the last cells only by its last: the mirrored cells are brought up to
    // date after those two groups, before any later read.
    if (g == 0 || g + kW >= n) {
      for (int i = 0; i < kKernelRings; ++i) {
        refreshMirrors(rings[i]);
      }
    }
    mixGroup<V>(mix, g, n, tap);
    position = V::add(position, groupStep);
  }
}

/// linesInGroupsWrapping, without the wrap of the read positions when no unsteady line's first
/// read position of the pass is below zero: positions only grow through a pass, and with w + n
/// within the ring and d >= kW + 3 none reaches the ring's end either.
template <class V>
void linesInGroups(float* const* rings, const double* d, int32_t w, int32_t n, const float* mono, const PassMix& mix) {
  SteadyRead steady[kKernelLines];
  bool mayWrap = false;
  for (int i = 0; i < kKernelLines; ++i) {
    steady[i] = steadyRead(w, n, d[i]);
    mayWrap = mayWrap || (!steady[i].steady && !(static_cast<double>(w) - d[i] >= 0.0));
  }
  if (mayWrap) {
    linesInGroupsWrapping<V, true>(rings, d, steady, w, n, mono, mix);
  } else {
    linesInGroupsWrapping<V, false>(rings, d, steady, w, n, mono, mix);
  }
}

/// The four lines over a pass frame by frame, for lengths too short for groups: each frame's
/// reads come before its write, as in a frame-by-frame line.
void linesFrameByFrame(float* const* rings, const double* d, int32_t w, int32_t n, const float* mono,
                       float* const* tap) {
  for (int32_t k = 0; k < n; ++k) {
    for (int i = 0; i < kKernelLines; ++i) {
      tap[i][k] = readOne(rings[kHistory], w + k, d[i]);
    }
    storeOne(rings, w + k, mono[k]);
    for (int i = 0; i < kKernelRings; ++i) {
      refreshMirrors(rings[i]);
    }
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

/// How many of the next `limit` frames after `phase` advance it by the same step, the one it
/// takes to `next`. Within the power of two [2^e, 2^(e + 1)) that holds the phase, floats are the
/// multiples of u = 2^(e - 23), and the rounded sum of a phase there and the increment is the
/// phase plus the multiple of u nearest the increment, if the increment is closer to it than
/// u / 2 (not a tie), for every phase whose sum still lands at or below 2^(e + 1) and below 1 (no
/// wrap). Returns 0 where that does not hold for the first frame.
int32_t seriesLength(float phase, float next, double increment, int32_t limit) {
  if (next == phase) {
    return limit;  // an increment below half a unit: the phase stays where it is
  }
  if (!(phase >= 0x1p-126f) || !(next > phase)) {
    return 0;  // from 0 or a subnormal, or a wrap
  }
  const int32_t biased = _mm_cvtsi128_si32(_mm_castps_si128(_mm_set_ss(phase))) >> 23;
  const double top = _mm_cvtss_f32(_mm_castsi128_ps(_mm_cvtsi32_si128((biased + 1) << 23)));
  const double halfUnit = top * 0x1p-25;
  const double p = phase;
  const double step = static_cast<double>(next) - p;
  const double off = increment - step;
  if (!(off < halfUnit && off > -halfUnit)) {
    return 0;
  }
  // Frames 0 .. m - 1 take the step while p + m step stays at or below top and below 1: every
  // such value is a multiple of u below 2, so the products and sums here are exact.
  const double end = top < 1.0 ? top : 1.0;
  const double q = (end - p) / step;
  int32_t m = q < static_cast<double>(limit) ? static_cast<int32_t>(q) : limit;
  while (m < limit && p + (m + 1) * step <= top && p + (m + 1) * step < 1.0) {
    ++m;
  }
  while (m > 0 && !(p + m * step <= top && p + m * step < 1.0)) {
    --m;
  }
  return m;
}

/// The phases of n frames after `phase` into out and, as doubles, outD (each with room for kW - 1
/// more); returns the last.
/// Stepping frame by frame would chain one rounded addition per frame. Instead the runs of
/// frames that advance by the same step are written as an arithmetic series, exact in double,
/// and only the frame where the step changes (a wrap, a power of two) is stepped on its own.
template <class V>
float lfoPhases(float phase, double increment, int32_t n, float* out, double* outD) {
  constexpr int32_t kW = V::kWidth;
  const auto first = V::add(V::positions(0), V::splat(1.0));
  const auto groupStep = V::splat(static_cast<double>(kW));
  for (int32_t k = 0; k < n;) {
    const float next = stepPhase(phase, increment);
    const int32_t run = seriesLength(phase, next, increment, n - k);
    if (run < 2) {
      phase = next;
      outD[k] = phase;
      out[k++] = phase;
      continue;
    }
    const auto base = V::splat(static_cast<double>(phase));
    const auto step = V::splat(static_cast<double>(next) - static_cast<double>(phase));
    auto count = first;
    // The lanes past the run are overwritten by what follows it.
    for (int32_t j = 0; j < run; j += kW) {
      const auto value = V::addExactProduct(base, count, step);
      V::store(out + k + j, value);
      V::storeDoubles(outD + k + j, value);
      count = V::add(count, groupStep);
    }
    k += run;
    phase = out[k - 1];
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

    // The mono sum of the pass, read before any output of it is written (in-place hosts), after
    // the three history cells before the pass.
    float* mono = s.mono + kMonoLead;
    for (int32_t j = 1; j <= kMonoLead; ++j) {
      mono[-j] = *cellAt(block.rings[kHistory], w - j);
    }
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
      V::storeF(mono + g, V::addF(V::loadF(l), V::loadF(r)));
    }

    phase = lfoPhases<V>(phase, increment, n, s.phase, s.phaseD);
    for (int32_t k = n; k < padded; ++k) {
      s.phase[k] = phase;
      s.phaseD[k] = phase;
    }

    // The four lines, the LFO's weights and the mix over the whole pass, group by group when all
    // lines are long enough (always with sane settings), else the lines frame by frame first.
    for (int32_t g = 0; g < padded; g += kW) {
      const Weights<V> weight = weightsAt<V>(s.phase + g, s.phaseD + g);
      V::storeF(s.sineWeight + g, weight.sine);
      V::storeF(s.cosineWeight + g, weight.cosine);
    }
    const PassMix mix{s.phase, in0, in1, out0, out1, &s, wetGain};
    bool allLong = true;
    for (int line = 0; line < kKernelLines; ++line) {
      allLong = allLong && block.lengths[line] >= static_cast<double>(kW + 3);
    }
    if (allLong) {
      linesInGroups<V>(block.rings, block.lengths, w, n, mono, mix);
    } else {
      float* taps[kKernelLines] = {s.tap[0], s.tap[1], s.tap[2], s.tap[3]};
      linesFrameByFrame(block.rings, block.lengths, w, n, mono, taps);
      for (int line = 0; line < kKernelLines; ++line) {
        for (int32_t k = n; k < padded; ++k) {
          taps[line][k] = 0.0f;
        }
      }
      for (int32_t g = 0; g < padded; g += kW) {
        typename V::F tap[kKernelLines];
        for (int line = 0; line < kKernelLines; ++line) {
          tap[line] = V::loadF(taps[line] + g);
        }
        mixGroup<V>(mix, g, n, tap);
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
