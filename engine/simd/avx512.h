// AVX-512F: eight double lanes in one register (with AVX2 for the 256-bit integer compare). See
// engine/simd/lanes.h. Only for translation units compiled with -mavx512f -mavx2.
#pragma once

#if !defined(__AVX512F__) || !defined(__AVX2__)
#error "engine/simd/avx512.h needs a translation unit compiled with -mavx512f -mavx2"
#endif

#include <immintrin.h>

#include <cstdint>

#include "engine/simd/lanes.h"

namespace vastrel::engine::simd {
namespace {

struct Avx512 {
  static constexpr int32_t kWidth = 8;
  using D = __m512d;
  using I = __m256i;
  using F = __m256;
  static F loadF(const float* p) { return _mm256_loadu_ps(p); }
  static void storeF(float* p, F x) { _mm256_storeu_ps(p, x); }
  static F addF(F a, F b) { return _mm256_add_ps(a, b); }
  static F mulF(F a, F b) { return _mm256_mul_ps(a, b); }
  static F splatF(float x) { return _mm256_set1_ps(x); }
  static D widen(F x) { return _mm512_cvtps_pd(x); }
  static F narrow(D x) { return _mm512_cvtpd_ps(x); }

  static D load(const float* p) { return _mm512_cvtps_pd(_mm256_loadu_ps(p)); }
  static void store(float* p, D x) { _mm256_storeu_ps(p, _mm512_cvtpd_ps(x)); }
  static D loadDoubles(const double* p) { return _mm512_loadu_pd(p); }
  static void storeDoubles(double* p, D x) { _mm512_storeu_pd(p, x); }
  static void window(const float* p, D& a, D& b, D& c, D& d) {
    a = load(p);
    b = load(p + 1);
    c = load(p + 2);
    d = load(p + 3);
  }
  static D rounded(D x) { return _mm512_cvtps_pd(_mm512_cvtpd_ps(x)); }
  static D splat(double x) { return _mm512_set1_pd(x); }
  static D add(D a, D b) { return _mm512_add_pd(a, b); }
  static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
  static D addExactProduct(D c, D a, D b) { return _mm512_fmadd_pd(a, b, c); }
  static D subExactProduct(D c, D a, D b) { return _mm512_fnmadd_pd(a, b, c); }
  // The masked form of the shift (all lanes set) avoids GCC's "undefined" source operand, which
  // -Wall flags.
  static D negateWhereOdd(D x, D k) {
    const __m512i sign = _mm512_maskz_slli_epi64(0xff, _mm512_castpd_si512(k), 63);
    return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(x), sign));
  }
  static I iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  static D positions(int32_t w) { return _mm512_cvtepi32_pd(_mm256_add_epi32(_mm256_set1_epi32(w), iota())); }
  static D wrapInto(D r, D n) {
    r = _mm512_mask_add_pd(r, _mm512_cmp_pd_mask(r, _mm512_setzero_pd(), _CMP_LT_OQ), r, n);
    return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(r, n, _CMP_GE_OQ), r, _mm512_setzero_pd());
  }
  static I truncate(D r) { return _mm512_cvttpd_epi32(r); }
  static D fraction(D r, I i0) { return _mm512_cvtps_pd(_mm256_sub_ps(_mm512_cvtpd_ps(r), _mm256_cvtepi32_ps(i0))); }
  static int32_t first(I i0) { return _mm_cvtsi128_si32(_mm256_castsi256_si128(i0)); }
  static bool consecutive(I i0, int32_t f) {
    const I expected = _mm256_add_epi32(_mm256_set1_epi32(f), iota());
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(i0, expected)) == -1;
  }
  static void storeInts(int32_t* p, I x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }
};

}  // namespace
}  // namespace vastrel::engine::simd
