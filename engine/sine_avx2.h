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
  // Estrin's scheme, operation for operation as in the scalar.
  const __m256d z2 = _mm256_mul_pd(z, z);
  const __m256d z4 = _mm256_mul_pd(z2, z2);
  const __m256d p12 = _mm256_add_pd(_mm256_set1_pd(kS1), _mm256_mul_pd(_mm256_set1_pd(kS2), z));
  const __m256d p34 = _mm256_add_pd(_mm256_set1_pd(kS3), _mm256_mul_pd(_mm256_set1_pd(kS4), z));
  const __m256d p56 = _mm256_add_pd(_mm256_set1_pd(kS5), _mm256_mul_pd(_mm256_set1_pd(kS6), z));
  const __m256d p14 = _mm256_add_pd(p12, _mm256_mul_pd(p34, z2));
  const __m256d p57 = _mm256_add_pd(p56, _mm256_mul_pd(_mm256_set1_pd(kS7), z2));
  const __m256d p = _mm256_add_pd(p14, _mm256_mul_pd(p57, z4));
  const __m256d sinR = _mm256_add_pd(r, _mm256_mul_pd(_mm256_mul_pd(r, z), p));
  // Odd k: the lowest mantissa bit of kq moved to the sign.
  const __m256d sign = _mm256_castsi256_pd(_mm256_slli_epi64(_mm256_castpd_si256(kq), 63));
  return _mm256_xor_pd(sinR, sign);
}

}  // namespace vastrel::engine
