// A slow, independent sine to check the engine's against: double-double arithmetic in plain IEEE
// operations (no libm, no fused multiply-add), so every build computes the same value.
#pragma once

#include <cstdint>

namespace vastrel::test::sine {

/// A value hi + lo, |lo| at most half an ulp of hi.
struct DoubleDouble {
  double hi;
  double lo;
};

/// sin(x) for |x| <= 8, to about 2^-100 relative (the MPFR test measures the bound).
DoubleDouble referenceSine(double x);

/// The relative error bound the rounding decision assumes; the MPFR test checks a quarter of it.
inline constexpr double kReferenceErrorBound = 0x1p-96;

/// single(sin(x) correctly rounded to double), and whether the reference decides it: false when
/// sin(x) lies too close to a rounding boundary for the reference's precision. boundaryDistance
/// is the distance of sin(x) from the nearest single rounding boundary (a midpoint between two
/// floats), relative to sin(x).
struct RoundedSine {
  float value;
  bool decided;
  double boundaryDistance;
};
RoundedSine correctlyRoundedSingle(double x);

}  // namespace vastrel::test::sine
