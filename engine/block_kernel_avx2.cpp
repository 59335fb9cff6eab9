// The block kernel on four double lanes of AVX2. Compiled with -mavx2 (no FMA: a fused
// multiply-add rounds once where the arithmetic rounds twice); only reached after the CPU and
// the OS have been checked for AVX.
#include <immintrin.h>

#include "engine/block_kernel_impl.h"
#include "engine/sine_avx2.h"

namespace vastrel::engine {
namespace {

struct Avx2 {
  static constexpr int32_t kWidth = 4;
  using D = __m256d;
  using I = __m128i;
  using F = __m128;
  static F loadF(const float* p) { return _mm_loadu_ps(p); }
  static void storeF(float* p, F x) { _mm_storeu_ps(p, x); }
  static F addF(F a, F b) { return _mm_add_ps(a, b); }
  static F mulF(F a, F b) { return _mm_mul_ps(a, b); }
  static F splatF(float x) { return _mm_set1_ps(x); }
  static D widen(F x) { return _mm256_cvtps_pd(x); }
  static F narrow(D x) { return _mm256_cvtpd_ps(x); }

  static D load(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }
  static void store(float* p, D x) { _mm_storeu_ps(p, _mm256_cvtpd_ps(x)); }
  // Eight floats converted once; the shifted windows are put together from them.
  static void window(const float* p, D& a, D& b, D& c, D& d) {
    const __m256 f = _mm256_loadu_ps(p);
    const D lo = _mm256_cvtps_pd(_mm256_castps256_ps128(f));
    const D hi = _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1));
    const D mid = _mm256_permute2f128_pd(lo, hi, 0x21);
    a = lo;
    b = _mm256_shuffle_pd(lo, mid, 0x5);
    c = mid;
    d = _mm256_shuffle_pd(mid, hi, 0x5);
  }
  static D rounded(D x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }
  static D splat(double x) { return _mm256_set1_pd(x); }
  static D add(D a, D b) { return _mm256_add_pd(a, b); }
  static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
  static D positions(int32_t w) {
    return _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(w), _mm_setr_epi32(0, 1, 2, 3)));
  }
  static D wrapIntoRing(D r) {
    const D ring = _mm256_set1_pd(static_cast<double>(kRingLength));
    r = _mm256_blendv_pd(r, _mm256_add_pd(r, ring), _mm256_cmp_pd(r, _mm256_setzero_pd(), _CMP_LT_OQ));
    return _mm256_andnot_pd(_mm256_cmp_pd(r, ring, _CMP_GE_OQ), r);
  }
  static I truncate(D r) { return _mm256_cvttpd_epi32(r); }
  static D fraction(D r, I i0) { return _mm256_cvtps_pd(_mm_sub_ps(_mm256_cvtpd_ps(r), _mm_cvtepi32_ps(i0))); }
  static int32_t first(I i0) { return _mm_cvtsi128_si32(i0); }
  static bool consecutive(I i0, int32_t f) {
    const I expected = _mm_add_epi32(_mm_set1_epi32(f), _mm_setr_epi32(0, 1, 2, 3));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(i0, expected)) == 0xFFFF;
  }
  static void storeInts(int32_t* p, I x) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), x); }
  static D sine(D x) { return lfoSine4(x); }
};

}  // namespace

int32_t processBlockAvx2(const KernelBlock& block) { return processBlock<Avx2>(block); }

}  // namespace vastrel::engine
