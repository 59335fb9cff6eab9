// Eight lanes of the LFO sine with AVX-512F; see engine/sine.h. Only for translation units
// compiled with -mavx512f: the function is static inline, so no AVX-512 copy of it can reach
// code that runs on other processors.
#pragma once

#ifndef __AVX512F__
#error "engine/sine_avx512.h needs a translation unit compiled with -mavx512f"
#endif

#include <immintrin.h>

#include "engine/sine.h"

namespace vastrel::engine {

/// Eight lanes of lfoSine; each lane's bits equal the scalar's.
static inline __m512d lfoSine8(__m512d x) {
  using namespace sine_detail;
  const __m512d magic = _mm512_set1_pd(kRoundMagic);
  const __m512d kq = _mm512_add_pd(_mm512_mul_pd(x, _mm512_set1_pd(kInvPi)), magic);
  const __m512d k = _mm512_sub_pd(kq, magic);
  const __m512d r1 = _mm512_sub_pd(x, _mm512_mul_pd(k, _mm512_set1_pd(kPi1)));
  const __m512d r = _mm512_sub_pd(r1, _mm512_mul_pd(k, _mm512_set1_pd(kPi2)));
  const __m512d z = _mm512_mul_pd(r, r);
  __m512d p = _mm512_set1_pd(kS9);
  p = _mm512_add_pd(_mm512_mul_pd(p, z), _mm512_set1_pd(kS8));
  p = _mm512_add_pd(_mm512_mul_pd(p, z), _mm512_set1_pd(kS7));
  p = _mm512_add_pd(_mm512_mul_pd(p, z), _mm512_set1_pd(kS6));
  p = _mm512_add_pd(_mm512_mul_pd(p, z), _mm512_set1_pd(kS5));
  p = _mm512_add_pd(_mm512_mul_pd(p, z), _mm512_set1_pd(kS4));
  p = _mm512_add_pd(_mm512_mul_pd(p, z), _mm512_set1_pd(kS3));
  p = _mm512_add_pd(_mm512_mul_pd(p, z), _mm512_set1_pd(kS2));
  p = _mm512_add_pd(_mm512_mul_pd(p, z), _mm512_set1_pd(kS1));
  const __m512d sinR = _mm512_add_pd(r, _mm512_mul_pd(_mm512_mul_pd(r, z), p));
  // Odd k: the lowest mantissa bit of kq moved to the sign.
  const __m512i sign = _mm512_slli_epi64(_mm512_castpd_si512(kq), 63);
  __m512d y = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(sinR), sign));

  const __m512d absY =
      _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(y), _mm512_set1_epi64(0x7fffffffffffffff)));
  const __m512d width = _mm512_mul_pd(absY, _mm512_set1_pd(kCheckWidth));
  const __m256 below = _mm512_cvtpd_ps(_mm512_sub_pd(y, width));
  const __m256 above = _mm512_cvtpd_ps(_mm512_add_pd(y, width));
  const unsigned unsettled =
      ~static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(below, above, _CMP_EQ_OQ))) & 255u;
  if (unsettled != 0) [[unlikely]] {
    alignas(64) double xs[8];
    alignas(64) double ys[8];
    _mm512_store_pd(xs, x);
    _mm512_store_pd(ys, y);
    redoLanes(xs, ys, unsettled);
    y = _mm512_load_pd(ys);
  }
  return y;
}

}  // namespace vastrel::engine
