// The block kernel on two double lanes of SSE2: the floor every x86 build can run.
#include <emmintrin.h>

#include "engine/block_kernel_impl.h"

namespace vastrel::engine {
namespace {

struct Sse2 {
  static constexpr int32_t kWidth = 2;
  using D = __m128d;
  using I = __m128i;

  static D load(const float* p) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  static void store(float* p, D x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(x))); }
  static D rounded(D x) { return _mm_cvtps_pd(_mm_cvtpd_ps(x)); }
  static D splat(double x) { return _mm_set1_pd(x); }
  static D add(D a, D b) { return _mm_add_pd(a, b); }
  static D sub(D a, D b) { return _mm_sub_pd(a, b); }
  static D mul(D a, D b) { return _mm_mul_pd(a, b); }
  static D positions(int32_t w) { return _mm_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(w), _mm_setr_epi32(0, 1, 0, 0))); }
  static D wrapIntoRing(D r) {
    const D ring = _mm_set1_pd(static_cast<double>(kRingLength));
    const D below = _mm_cmplt_pd(r, _mm_setzero_pd());
    r = _mm_or_pd(_mm_and_pd(below, _mm_add_pd(r, ring)), _mm_andnot_pd(below, r));
    return _mm_andnot_pd(_mm_cmpge_pd(r, ring), r);
  }
  static I truncate(D r) { return _mm_cvttpd_epi32(r); }
  static D fraction(D r, I i0) { return _mm_cvtps_pd(_mm_sub_ps(_mm_cvtpd_ps(r), _mm_cvtepi32_ps(i0))); }
  static int32_t first(I i0) { return _mm_cvtsi128_si32(i0); }
  static bool consecutive(I i0, int32_t f) {
    const I expected = _mm_add_epi32(_mm_set1_epi32(f), _mm_setr_epi32(0, 1, 0, 0));
    return (_mm_movemask_epi8(_mm_cmpeq_epi32(i0, expected)) & 0xFF) == 0xFF;
  }
  static void storeInts(int32_t* p, I x) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x); }
  static D sine(D x) {
    alignas(16) double v[kWidth];
    _mm_store_pd(v, x);
    for (double& e : v) {
      e = std::sin(e);
    }
    return _mm_load_pd(v);
  }
};

} // namespace

int32_t processBlockSse2(const KernelBlock& block) { return processBlock<Sse2>(block); }

} // namespace vastrel::engine
