// The LFO's sine, our own, so the output does not depend on the platform's math library.
//
// Arguments: the LFO hands over angles that are 32-bit floats in [0, 7.8539820] (the phase, or
// the phase plus a quarter cycle, times 2 pi, rounded to single). For every such argument x,
// single(lfoSine(x)) equals single(sin(x) correctly rounded to double); the tests prove it for
// every float in that range on every path. The double result itself is within a few units in
// the last place of sin(x); only its rounding to single is exact. Other arguments (any float
// with |x| < 8, or doubles) get an accurate sine without that proof. NaN gives NaN; nothing in
// here can trap, index memory or convert an out-of-range value to an integer.
//
// API, all in namespace vastrel::engine:
//   double lfoSine(double x)                   scalar, out of line (sine.cpp, baseline flags)
//   __m128d lfoSine2(__m128d x)                SSE2, 2 lanes, this header (SSE2 is the baseline
//                                              of every build, the i686 one included)
//   __m256d lfoSine4(__m256d x)                AVX2, 4 lanes, engine/sine_avx2.h
//   __m512d lfoSine8(__m512d x)                AVX-512F, 8 lanes, engine/sine_avx512.h
// Every lane of every version returns exactly the scalar's bits for the same argument: the
// versions perform the same IEEE double operations in the same order (no fused multiply-add;
// the build keeps -ffp-contract=off and the intrinsics used are plain add/sub/mul).
//
// Including: sine_avx2.h and sine_avx512.h may only be included by translation units compiled
// with -mavx2 / -mavx512f (they refuse otherwise). The lane functions are `static inline`, so each
// translation unit keeps its own copy and a copy compiled for a wider ISA can never be picked by
// the linker for baseline code. The scalar function and the slow path are out of line in
// sine.cpp, compiled with the baseline flags, and safe to call from any kernel.
//
// How: x = k pi + r with k = round(x / pi) in 0..3; k pi is subtracted in two parts of 50
// significant bits each, so k times either part is exact and so is x minus the first (x being
// a float). sin(x) = (-1)^k sin(r), |r| <= pi/2, from the Taylor polynomial to r^19 (truncation
// below 2^-52 relative). That quick result is within about 2^-50 relative of sin(x); whenever
// a single rounding boundary lies within 2^-46 relative of it (about one argument in two
// million), the result is recomputed in double-double (lfoSineAccurate), which decides the
// single. The lane versions take that slow path lane by lane, only for the lanes that need it.
#pragma once

#include <cstdint>

#include <emmintrin.h>

namespace vastrel::engine {

/// Scalar sine of an LFO angle; see the notes above for its domain and guarantee.
double lfoSine(double x);

/// The slow, exact path: sin(x) in double-double, returned rounded to double.
double lfoSineAccurate(double x);

/// The quick polynomial alone, before the rounding check (for tests and kernels).
double lfoSineQuick(double x);

/// True when single(y) is settled for a quick result y, i.e. no single rounding boundary lies
/// within the quick path's error of y.
bool lfoSineRoundsSafely(double y);

namespace sine_detail {

inline constexpr double kInvPi = 0x1.45f306dc9c883p-2;
/// Adding 1.5 * 2^52 rounds to an integer; its parity sits in the lowest mantissa bit.
inline constexpr double kRoundMagic = 0x1.8p52;
/// pi = kPi1 + kPi2 + kPi3; the first two have 50 significant bits, so 3 kPi1, 3 kPi2 are exact.
inline constexpr double kPi1 = 0x1.921fb54442d18p+1;
inline constexpr double kPi2 = 0x1.1a62633145c08p-53;
inline constexpr double kPi3 = -0x1.1f1976b7ed8fcp-105;
/// (-1)^n / (2n+1)!, n = 1..9, rounded to double.
inline constexpr double kS1 = -0x1.5555555555555p-3;
inline constexpr double kS2 = 0x1.1111111111111p-7;
inline constexpr double kS3 = -0x1.a01a01a01a01ap-13;
inline constexpr double kS4 = 0x1.71de3a556c734p-19;
inline constexpr double kS5 = -0x1.ae64567f544e4p-26;
inline constexpr double kS6 = 0x1.6124613a86d09p-33;
inline constexpr double kS7 = -0x1.ae7f3e733b81fp-41;
inline constexpr double kS8 = 0x1.952c77030ad4ap-49;
inline constexpr double kS9 = -0x1.2f49b46814157p-57;
/// Half-width of the rounding check, relative: 2^-46, some 16 times the quick path's error.
inline constexpr double kCheckWidth = 0x1p-46;

/// Lanes whose result needs the slow path: y[i] = lfoSineAccurate(x[i]) for each set bit.
static inline void redoLanes(const double* x, double* y, unsigned lanes) {
  for (unsigned i = 0; lanes != 0; ++i, lanes >>= 1) {
    if (lanes & 1u) {
      y[i] = lfoSineAccurate(x[i]);
    }
  }
}

}  // namespace sine_detail

/// Two lanes of lfoSine with SSE2; each lane's bits equal the scalar's.
static inline __m128d lfoSine2(__m128d x) {
  using namespace sine_detail;
  const __m128d magic = _mm_set1_pd(kRoundMagic);
  const __m128d kq = _mm_add_pd(_mm_mul_pd(x, _mm_set1_pd(kInvPi)), magic);
  const __m128d k = _mm_sub_pd(kq, magic);
  const __m128d r1 = _mm_sub_pd(x, _mm_mul_pd(k, _mm_set1_pd(kPi1)));
  const __m128d r = _mm_sub_pd(r1, _mm_mul_pd(k, _mm_set1_pd(kPi2)));
  const __m128d z = _mm_mul_pd(r, r);
  __m128d p = _mm_set1_pd(kS9);
  p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(kS8));
  p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(kS7));
  p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(kS6));
  p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(kS5));
  p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(kS4));
  p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(kS3));
  p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(kS2));
  p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(kS1));
  const __m128d sinR = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, z), p));
  // Odd k: the lowest mantissa bit of kq moved to the sign.
  const __m128d sign = _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(kq), 63));
  __m128d y = _mm_xor_pd(sinR, sign);

  const __m128d width = _mm_mul_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), y), _mm_set1_pd(kCheckWidth));
  const __m128 below = _mm_cvtpd_ps(_mm_sub_pd(y, width));
  const __m128 above = _mm_cvtpd_ps(_mm_add_pd(y, width));
  const unsigned unsettled = ~static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(below, above))) & 3u;
  if (unsettled != 0) [[unlikely]] {
    alignas(16) double xs[2];
    alignas(16) double ys[2];
    _mm_store_pd(xs, x);
    _mm_store_pd(ys, y);
    redoLanes(xs, ys, unsettled);
    y = _mm_load_pd(ys);
  }
  return y;
}

}  // namespace vastrel::engine
