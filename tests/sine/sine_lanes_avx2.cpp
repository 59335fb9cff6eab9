/*
 * Runs the engine's four-lane sine over an array; n must be a multiple of 4.
 */
#include "engine/sine_avx2.h"
#include "sine_lanes.h"

namespace vastrel::test {

void sineLanesAvx2(const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 4) {
    _mm256_storeu_pd(y + i, engine::lfoSine4(_mm256_loadu_pd(x + i)));
  }
}

}  // namespace vastrel::test
