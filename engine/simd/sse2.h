// SSE2, the floor every x86 build can run: four lanes, as two registers of two doubles each, so
// the two halves' arithmetic overlaps. See engine/simd/lanes.h.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "engine/simd/lanes.h"

namespace vastrel::engine::simd {
namespace {

struct Sse2 {
  static constexpr int32_t kWidth = 4;
  struct D {
    __m128d lo;
    __m128d hi;
  };
  using I = __m128i;
  using F = __m128;
  static F loadF(const float* p) { return _mm_loadu_ps(p); }
  static void storeF(float* p, F x) { _mm_storeu_ps(p, x); }
  static F addF(F a, F b) { return _mm_add_ps(a, b); }
  static F mulF(F a, F b) { return _mm_mul_ps(a, b); }
  static F splatF(float x) { return _mm_set1_ps(x); }

  static D widen(__m128 f) { return {_mm_cvtps_pd(f), _mm_cvtps_pd(_mm_movehl_ps(f, f))}; }
  static __m128 narrow(D x) { return _mm_movelh_ps(_mm_cvtpd_ps(x.lo), _mm_cvtpd_ps(x.hi)); }

  static D load(const float* p) {
    return {_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))),
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2))))};
  }
  static void store(float* p, D x) { _mm_storeu_ps(p, narrow(x)); }
  static D loadDoubles(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
  static void storeDoubles(double* p, D x) {
    _mm_storeu_pd(p, x.lo);
    _mm_storeu_pd(p + 2, x.hi);
  }
  // Eight floats converted once in pairs; the shifted windows are put together from them.
  static void window(const float* p, D& a, D& b, D& c, D& d) {
    const __m128 f0 = _mm_loadu_ps(p);
    const __m128 f1 = _mm_loadu_ps(p + 4);
    const __m128d p01 = _mm_cvtps_pd(f0);
    const __m128d p23 = _mm_cvtps_pd(_mm_movehl_ps(f0, f0));
    const __m128d p45 = _mm_cvtps_pd(f1);
    const __m128d p67 = _mm_cvtps_pd(_mm_movehl_ps(f1, f1));
    const __m128d p34 = _mm_shuffle_pd(p23, p45, 1);
    a = {p01, p23};
    b = {_mm_shuffle_pd(p01, p23, 1), p34};
    c = {p23, p45};
    d = {p34, _mm_shuffle_pd(p45, p67, 1)};
  }
  static D rounded(D x) { return {_mm_cvtps_pd(_mm_cvtpd_ps(x.lo)), _mm_cvtps_pd(_mm_cvtpd_ps(x.hi))}; }
  static D splat(double x) { return {_mm_set1_pd(x), _mm_set1_pd(x)}; }
  static D add(D a, D b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
  static D sub(D a, D b) { return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)}; }
  static D mul(D a, D b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
  static D addExactProduct(D c, D a, D b) { return add(c, mul(a, b)); }
  static D subExactProduct(D c, D a, D b) { return sub(c, mul(a, b)); }
  static __m128d negateWhereOddHalf(__m128d x, __m128d k) {
    return _mm_xor_pd(x, _mm_castsi128_pd(_mm_slli_epi64(_mm_castpd_si128(k), 63)));
  }
  static D negateWhereOdd(D x, D k) { return {negateWhereOddHalf(x.lo, k.lo), negateWhereOddHalf(x.hi, k.hi)}; }
  static D positions(int32_t w) {
    const __m128i v = _mm_add_epi32(_mm_set1_epi32(w), _mm_setr_epi32(0, 1, 2, 3));
    return {_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_srli_si128(v, 8))};
  }
  static __m128d wrapHalf(__m128d r, __m128d n) {
    const __m128d below = _mm_cmplt_pd(r, _mm_setzero_pd());
    r = _mm_or_pd(_mm_and_pd(below, _mm_add_pd(r, n)), _mm_andnot_pd(below, r));
    return _mm_andnot_pd(_mm_cmpge_pd(r, n), r);
  }
  static D wrapInto(D r, D n) { return {wrapHalf(r.lo, n.lo), wrapHalf(r.hi, n.hi)}; }
  static I truncate(D r) { return _mm_unpacklo_epi64(_mm_cvttpd_epi32(r.lo), _mm_cvttpd_epi32(r.hi)); }
  static D fraction(D r, I i0) {
    const __m128 whole = _mm_cvtepi32_ps(i0);
    return {_mm_cvtps_pd(_mm_sub_ps(_mm_cvtpd_ps(r.lo), whole)),
            _mm_cvtps_pd(_mm_sub_ps(_mm_cvtpd_ps(r.hi), _mm_movehl_ps(whole, whole)))};
  }
  static int32_t first(I i0) { return _mm_cvtsi128_si32(i0); }
  static bool consecutive(I i0, int32_t f) {
    const I expected = _mm_add_epi32(_mm_set1_epi32(f), _mm_setr_epi32(0, 1, 2, 3));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(i0, expected)) == 0xFFFF;
  }
  static void storeInts(int32_t* p, I x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
};

}  // namespace
}  // namespace vastrel::engine::simd
