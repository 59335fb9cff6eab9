// The LFO's sine, our own, so the output does not depend on the platform's math library.
//
// Arguments: the LFO hands over angles that are 32-bit floats in [0, 7.8539820] (the phase, or
// the phase plus a quarter cycle, times 2 pi, rounded to single). For every such argument x,
// single(lfoSine(x)) equals single(sin(x) correctly rounded to double); the tests prove it for
// every float in that range on every path. The double result itself is within a few units in
// the last place of sin(x); only its rounding to single is exact. Other arguments with
// |x| < 11 (negative ones, doubles) get an equally accurate sine without that proof; beyond that
// the value means nothing (it may be NaN), and NaN or an infinity gives NaN. Nothing in here can
// trap, index memory or convert an out-of-range value to an integer.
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
// the linker for baseline code. The scalar function is out of line in sine.cpp, compiled with
// the baseline flags, and safe to call from any kernel. In the Windows builds those units also
// want -Wa,-muse-unaligned-vector-move: GCC does not realign the Windows stack for 32- and
// 64-byte spills (tests/sine/CMakeLists.txt does the same).
//
// How: x = k pi + r with k = round(x / pi) in 0..3; k pi is subtracted in two parts of 50
// significant bits each, so k times either part is exact and so is x minus the first (x being
// a float). sin(x) = (-1)^k sin(r), |r| <= pi/2, from r + r^3 P(r^2) with P the minimax
// polynomial of degree 6 (relative error 2^-52.5, rounding errors of the same order), evaluated
// by Estrin's scheme for a short dependency chain. No branch, no table. That accuracy alone does
// not decide every rounding to single; the exhaustive test shows that it does for every argument the LFO can
// produce, the closest calls being sines within 2^-46 of a single rounding boundary (tests/sine
// lists them).
#pragma once

#include <emmintrin.h>

namespace vastrel::engine {

/// Scalar sine of an LFO angle; see the notes above for its domain and guarantee.
double lfoSine(double x);

namespace sine_detail {

inline constexpr double kInvPi = 0x1.45f306dc9c883p-2;
/// Adding 1.5 * 2^52 rounds to an integer; its parity sits in the lowest mantissa bit.
inline constexpr double kRoundMagic = 0x1.8p52;
/// pi = kPi1 + kPi2 to within 2^-104; both have 50 significant bits, so 3 kPi1, 3 kPi2 are exact.
inline constexpr double kPi1 = 0x1.921fb54442d18p+1;
inline constexpr double kPi2 = 0x1.1a62633145c08p-53;
/// sin(r) = r + r^3 P(r^2) on |r| <= pi/2: P the polynomial of degree 6 with the least largest
/// relative error of the sine (2^-52.5, by the Remez exchange in 200-bit arithmetic), its
/// coefficients rounded to double.
inline constexpr double kS1 = -0x1.55555555554a8p-3;
inline constexpr double kS2 = 0x1.111111110a573p-7;
inline constexpr double kS3 = -0x1.a01a019a659cap-13;
inline constexpr double kS4 = 0x1.71de3806ad6aep-19;
inline constexpr double kS5 = -0x1.ae6355aa82b98p-26;
inline constexpr double kS6 = 0x1.60e6bedaa4b49p-33;
inline constexpr double kS7 = -0x1.9f15173a25845p-41;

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
  // Estrin's scheme, operation for operation as in the scalar.
  const __m128d z2 = _mm_mul_pd(z, z);
  const __m128d z4 = _mm_mul_pd(z2, z2);
  const __m128d p12 = _mm_add_pd(_mm_set1_pd(kS1), _mm_mul_pd(_mm_set1_pd(kS2), z));
  const __m128d p34 = _mm_add_pd(_mm_set1_pd(kS3), _mm_mul_pd(_mm_set1_pd(kS4), z));
  const __m128d p56 = _mm_add_pd(_mm_set1_pd(kS5), _mm_mul_pd(_mm_set1_pd(kS6), z));
  const __m128d p14 = _mm_add_pd(p12, _mm_mul_pd(p34, z2));
  const __m128d p57 = _mm_add_pd(p56, _mm_mul_pd(_mm_set1_pd(kS7), z2));
  const __m128d p = _mm_add_pd(p14, _mm_mul_pd(p57, z4));
  const __m128d sinR = _mm_add_pd(r, _mm_mul_pd(_mm_mul_pd(r, z), p));
  // Odd k: the lowest mantissa bit of kq moved to the sign.
  const __m128d sign = _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(kq), 63));
  return _mm_xor_pd(sinR, sign);
}

}  // namespace vastrel::engine
