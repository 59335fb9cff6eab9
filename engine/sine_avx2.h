// Four lanes of the LFO sine with AVX2; see engine/sine.h. Only for translation units compiled
// with -mavx2: the function is static inline, so no AVX2 copy of it can reach baseline code.
#pragma once

#ifndef __AVX2__
#error "engine/sine_avx2.h needs a translation unit compiled with -mavx2"
#endif

#include <immintrin.h>

#include "engine/sine.h"

namespace vastrel::engine {

/// Four lanes of lfoSine; each lane's bits equal the scalar's.
static inline __m256d lfoSine4(__m256d x) {
  using namespace sine_detail;
  const __m256d magic = _mm256_set1_pd(kRoundMagic);
  const __m256d kq = _mm256_add_pd(_mm256_mul_pd(x, _mm256_set1_pd(kInvPi)), magic);
  const __m256d k = _mm256_sub_pd(kq, magic);
  const __m256d r1 = _mm256_sub_pd(x, _mm256_mul_pd(k, _mm256_set1_pd(kPi1)));
  const __m256d r = _mm256_sub_pd(r1, _mm256_mul_pd(k, _mm256_set1_pd(kPi2)));
  const __m256d z = _mm256_mul_pd(r, r);
  __m256d p = _mm256_set1_pd(kS9);
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(kS8));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(kS7));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(kS6));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(kS5));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(kS4));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(kS3));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(kS2));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(kS1));
  const __m256d sinR = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), p));
  // Odd k: the lowest mantissa bit of kq moved to the sign.
  const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(kq), 63));
  __m256d y = _mm256_xor_pd(sinR, sign);

  const __m256d width =
      _mm256_mul_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), y), _mm256_set1_pd(kCheckWidth));
  const __m128 below = _mm256_cvtpd_ps(_mm256_sub_pd(y, width));
  const __m128 above = _mm256_cvtpd_ps(_mm256_add_pd(y, width));
  const unsigned unsettled =
      ~static_cast<unsigned>(_mm_movemask_ps(_mm_cmpeq_ps(below, above))) & 15u;
  if (unsettled != 0) [[unlikely]] {
    alignas(32) double xs[4];
    alignas(32) double ys[4];
    _mm256_store_pd(xs, x);
    _mm256_store_pd(ys, y);
    redoLanes(xs, ys, unsettled);
    y = _mm256_load_pd(ys);
  }
  return y;
}

}  // namespace vastrel::engine
