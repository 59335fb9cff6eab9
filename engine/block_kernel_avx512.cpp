// The block kernel on eight double lanes of AVX-512F (with AVX2 for the 256-bit integer
// compare). Compiled with -mavx512f -mavx2; only reached after the CPU and the OS have been
// checked for the 512-bit state.
// GCC 12 warns inside its own AVX-512 headers: the conversions start from an "undefined"
// register it then calls uninitialised. The whole unit, since the warning appears where inlined.
// Clang has no -Wmaybe-uninitialized and does not make the false report.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include <immintrin.h>

#include "engine/block_kernel_impl.h"
#include "engine/sine_avx512.h"

namespace vastrel::engine {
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
  static I iota() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }
  static D positions(int32_t w) { return _mm512_cvtepi32_pd(_mm256_add_epi32(_mm256_set1_epi32(w), iota())); }
  static D wrapIntoRing(D r) {
    const D ring = _mm512_set1_pd(static_cast<double>(kRingLength));
    r = _mm512_mask_add_pd(r, _mm512_cmp_pd_mask(r, _mm512_setzero_pd(), _CMP_LT_OQ), r, ring);
    return _mm512_mask_blend_pd(_mm512_cmp_pd_mask(r, ring, _CMP_GE_OQ), r, _mm512_setzero_pd());
  }
  static I truncate(D r) { return _mm512_cvttpd_epi32(r); }
  static D fraction(D r, I i0) { return _mm512_cvtps_pd(_mm256_sub_ps(_mm512_cvtpd_ps(r), _mm256_cvtepi32_ps(i0))); }
  static int32_t first(I i0) { return _mm_cvtsi128_si32(_mm256_castsi256_si128(i0)); }
  static bool consecutive(I i0, int32_t f) {
    const I expected = _mm256_add_epi32(_mm256_set1_epi32(f), iota());
    return _mm256_movemask_epi8(_mm256_cmpeq_epi32(i0, expected)) == -1;
  }
  static void storeInts(int32_t* p, I x) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), x); }
  static D sine(D x) { return lfoSine8(x); }
};

}  // namespace

int32_t processBlockAvx512(const KernelBlock& block) { return processBlock<Avx512>(block); }

}  // namespace vastrel::engine
