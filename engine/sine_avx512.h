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
  // Estrin's scheme, operation for operation as in the scalar.
  const __m512d z2 = _mm512_mul_pd(z, z);
  const __m512d z4 = _mm512_mul_pd(z2, z2);
  const __m512d p12 = _mm512_add_pd(_mm512_set1_pd(kS1), _mm512_mul_pd(_mm512_set1_pd(kS2), z));
  const __m512d p34 = _mm512_add_pd(_mm512_set1_pd(kS3), _mm512_mul_pd(_mm512_set1_pd(kS4), z));
  const __m512d p56 = _mm512_add_pd(_mm512_set1_pd(kS5), _mm512_mul_pd(_mm512_set1_pd(kS6), z));
  const __m512d p14 = _mm512_add_pd(p12, _mm512_mul_pd(p34, z2));
  const __m512d p57 = _mm512_add_pd(p56, _mm512_mul_pd(_mm512_set1_pd(kS7), z2));
  const __m512d p = _mm512_add_pd(p14, _mm512_mul_pd(p57, z4));
  const __m512d sinR = _mm512_add_pd(r, _mm512_mul_pd(_mm512_mul_pd(r, z), p));
  // Odd k: the lowest mantissa bit of kq moved to the sign. The masked form of the shift (all lanes
  // set) avoids GCC's "undefined" source operand, which -Wall flags.
  const __m512i sign = _mm512_maskz_slli_epi64(0xff, _mm512_castpd_si512(kq), 63);
  return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(sinR), sign));
}

}  // namespace vastrel::engine
