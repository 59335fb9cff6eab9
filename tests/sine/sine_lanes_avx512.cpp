/*
 * Runs the engine's eight-lane sine over an array; n must be a multiple of 8.
 */
#include "engine/sine_avx512.h"
#include "sine_lanes.h"

namespace vastrel::test {

void sineLanesAvx512(const double* x, double* y, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 8) {
    _mm512_storeu_pd(y + i, engine::lfoSine8(_mm512_loadu_pd(x + i)));
  }
}

}  // namespace vastrel::test
