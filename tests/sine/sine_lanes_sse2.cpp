/*
 * Runs the engine's two-lane sine over an array; n must be a multiple of 2.
 */
#include "engine/sine.h"
#include "sine_lanes.h"

namespace vastrel::test {

void sineLanesSse2(const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 2) {
    _mm_storeu_pd(y + i, engine::lfoSine2(_mm_loadu_pd(x + i)));
  }
}

}  // namespace vastrel::test
