// AVX2: eight lanes, as two registers of four doubles each, so the per-group work of a kernel
// (addressing, the neighbour check, the loop) is shared by eight frames and the two halves'
// arithmetic overlaps. See engine/simd/lanes.h. Only for translation units compiled with -mavx2
// -mfma; the fused multiply-add serves only addExactProduct and subExactProduct.
#pragma once

#if !defined(__AVX2__) || !defined(__FMA__)
#error "engine/simd/avx2.h needs a translation unit compiled with -mavx2 -mfma"
#endif

#include <immintrin.h>

#include <cstdint>

#include "engine/simd/lanes.h"

namespace vastrel::engine::simd {
namespace {

struct Avx2 {
  static constexpr int32_t kWidth = 8;
  struct D {
    __m256d lo;
    __m256d hi;
  };
  using I = __m256i;
  using F = __m256;
  static F loadF(const float* p) { return _mm256_loadu_ps(p); }
  static void storeF(float* p, F x) { _mm256_storeu_ps(p, x); }
  static F addF(F a, F b) { return _mm256_add_ps(a, b); }
  static F mulF(F a, F b) { return _mm256_mul_ps(a, b); }
  static F splatF(float x) { return _mm256_set1_ps(x); }
  static D widen(F x) {
    return {_mm256_cvtps_pd(_mm256_castps256_ps128(x)), _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1))};
  }
  static F narrow(D x) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm256_cvtpd_ps(x.lo)), _mm256_cvtpd_ps(x.hi), 1);
  }

  static D load(const float* p) { return {_mm256_cvtps_pd(_mm_loadu_ps(p)), _mm256_cvtps_pd(_mm_loadu_ps(p + 4))}; }
  static void store(float* p, D x) {
    _mm_storeu_ps(p, _mm256_cvtpd_ps(x.lo));
    _mm_storeu_ps(p + 4, _mm256_cvtpd_ps(x.hi));
  }
  static D loadDoubles(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
  static void storeDoubles(double* p, D x) {
    _mm256_storeu_pd(p, x.lo);
    _mm256_storeu_pd(p + 4, x.hi);
  }
  // Twelve floats converted once; the shifted windows are put together from them.
  static void window(const float* p, D& a, D& b, D& c, D& d) {
    const __m256d q0 = _mm256_cvtps_pd(_mm_loadu_ps(p));
    const __m256d q1 = _mm256_cvtps_pd(_mm_loadu_ps(p + 4));
    const __m256d q2 = _mm256_cvtps_pd(_mm_loadu_ps(p + 8));
    const __m256d m01 = _mm256_permute2f128_pd(q0, q1, 0x21);
    const __m256d m12 = _mm256_permute2f128_pd(q1, q2, 0x21);
    a = {q0, q1};
    b = {_mm256_shuffle_pd(q0, m01, 0x5), _mm256_shuffle_pd(q1, m12, 0x5)};
    c = {m01, m12};
    d = {_mm256_shuffle_pd(m01, q1, 0x5), _mm256_shuffle_pd(m12, q2, 0x5)};
  }
  static __m256d roundedHalf(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
  static D rounded(D x) { return {roundedHalf(x.lo), roundedHalf(x.hi)}; }
  static D splat(double x) { return {_mm256_set1_pd(x), _mm256_set1_pd(x)}; }
  static D add(D a, D b) { return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)}; }
  static D sub(D a, D b) { return {_mm256_sub_pd(a.lo, b.lo), _mm256_sub_pd(a.hi, b.hi)}; }
  static D mul(D a, D b) { return {_mm256_mul_pd(a.lo, b.lo), _mm256_mul_pd(a.hi, b.hi)}; }
  static D addExactProduct(D c, D a, D b) {
    return {_mm256_fmadd_pd(a.lo, b.lo, c.lo), _mm256_fmadd_pd(a.hi, b.hi, c.hi)};
  }
  static D subExactProduct(D c, D a, D b) {
    return {_mm256_fnmadd_pd(a.lo, b.lo, c.lo), _mm256_fnmadd_pd(a.hi, b.hi, c.hi)};
  }
  static __m256d negateWhereOddHalf(__m256d x, __m256d k) {
    return _mm256_xor_pd(x, _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(k), 63)));
  }
  static D negateWhereOdd(D x, D k) { return {negateWhereOddHalf(x.lo, k.lo), negateWhereOddHalf(x.hi, k.hi)}; }
  static I iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  static D positions(int32_t w) {
    const I v = _mm256_add_epi32(_mm256_set1_epi32(w), iota());
    return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1))};
  }
  static __m256d wrapHalf(__m256d r, __m256d n) {
    r = _mm256_blendv_pd(r, _mm256_add_pd(r, n), _mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ));
    return _mm256_andnot_pd(_mm256_cmp_pd(r, n, _CMP_GE_OQ), r);
  }
  static D wrapInto(D r, D n) { return {wrapHalf(r.lo, n.lo), wrapHalf(r.hi, n.hi)}; }
  static I truncate(D r) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_cvttpd_epi32(r.lo)), _mm256_cvttpd_epi32(r.hi), 1);
  }
  static D fraction(D r, I i0) { return widen(_mm256_sub_ps(narrow(r), _mm256_cvtepi32_ps(i0))); }
  static int32_t first(I i0) { return _mm_cvtsi128_si32(_mm256_castsi256_si128(i0)); }
  static bool consecutive(I i0, int32_t f) {
    const I expected = _mm256_add_epi32(_mm256_set1_epi32(f), iota());
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(i0, expected)) == -1;
  }
  static void storeInts(int32_t* p, I x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }
};

}  // namespace
}  // namespace vastrel::engine::simd
