#include "engine/sine.h"

#include "engine/simd/scalar.h"

namespace vastrel::engine {

double lfoSine(double x) { return lfoSineLanes<simd::Scalar>(x); }

}  // namespace vastrel::engine
