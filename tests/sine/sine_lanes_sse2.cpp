#include "engine/simd/sse2.h"

#include "engine/sine.h"
#include "tests/sine/sine_lanes.h"

namespace vastrel::test::sine {

void sineLanesSse2(const double* x, double* y, std::size_t n) {
  using V = engine::simd::Sse2;
  for (std::size_t i = 0; i < n; i += V::kWidth) {
    V::storeDoubles(y + i, engine::lfoSineLanes<V>(V::loadDoubles(x + i)));
  }
}

}  // namespace vastrel::test::sine
