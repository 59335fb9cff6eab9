// The LFO's sine, our own, so the output does not depend on the platform's math library.
//
// Arguments: the LFO hands over angles that are 32-bit floats in [0, 7.8539820] (the phase, or
// the phase plus a quarter cycle, times 2 pi, rounded to single). For every such argument x,
// single(lfoSine(x)) equals single(sin(x) correctly rounded to double); the tests prove it for
// every float in that range on every path. The double result itself is within a few units in
// the last place of sin(x); only its rounding to single is exact. Other arguments with
// |x| < 11 (negative ones, doubles) get an equally accurate sine without that proof; beyond that
// the value means nothing (it may be NaN), and NaN or an infinity gives NaN. Nothing in here can
// trap, index memory or convert an out-of-range value to an integer.
//
// API, in namespace vastrel::engine:
//   double lfoSine(double x)        scalar, out of line (sine.cpp, baseline flags)
//   V::D lfoSineLanes<V>(V::D x)    on the lanes of a lane type V of engine/simd/, this header
// The sine is written once, over the lane type; the scalar is the one-lane type
// (engine/simd/scalar.h). So every lane of every version performs the same IEEE double
// operations in the same order and returns exactly the scalar's bits for every |x| < 11. The one
// place a lane type may fuse (subtracting k times a part of pi, engine/simd/lanes.h) has an exact
// product there, k being at most 4; the build keeps -ffp-contract=off for everything else.
//
// Including: a lane type's header may only be included by translation units compiled for its
// instruction set (the wider ones refuse otherwise), and lfoSineLanes is in an anonymous
// namespace, so each translation unit keeps its own copy and a copy compiled for a wider set can
// never be picked by the linker for baseline code. The scalar function is out of line in
// sine.cpp, compiled with the baseline flags, and safe to call from any kernel. In the Windows
// builds the wider units also want -Wa,-muse-unaligned-vector-move: GCC does not realign the
// Windows stack for 32- and 64-byte spills (tests/sine/CMakeLists.txt does the same).
//
// How: x = k pi + r with k = round(x / pi) in 0..3; k pi is subtracted in two parts of 50
// significant bits each, so k times either part is exact and so is x minus the first (x being
// a float). sin(x) = (-1)^k sin(r), |r| <= pi/2, from r + r^3 P(r^2) with P the minimax
// polynomial of degree 6 (relative error 2^-52.5, rounding errors of the same order), evaluated
// by Estrin's scheme for a short dependency chain. No branch, no table. That accuracy alone does
// not decide every rounding to single; the exhaustive test shows that it does for every argument the LFO can
// produce, the closest calls being sines within 2^-46 of a single rounding boundary (tests/sine
// lists them).
#pragma once

namespace vastrel::engine {

/// Scalar sine of an LFO angle; see the notes above for its domain and guarantee.
double lfoSine(double x);

namespace sine_detail {

inline constexpr double kInvPi = 0x1.45f306dc9c883p-2;
/// Adding 1.5 * 2^52 rounds to an integer; its parity sits in the lowest mantissa bit.
inline constexpr double kRoundMagic = 0x1.8p52;
/// pi = kPi1 + kPi2 to within 2^-104; both have 50 significant bits, so 3 kPi1, 3 kPi2 are exact.
inline constexpr double kPi1 = 0x1.921fb54442d18p+1;
inline constexpr double kPi2 = 0x1.1a62633145c08p-53;
/// sin(r) = r + r^3 P(r^2) on |r| <= pi/2: P the polynomial of degree 6 with the least largest
/// relative error of the sine (2^-52.5, by the Remez exchange in 200-bit arithmetic), its
/// coefficients rounded to double.
inline constexpr double kS1 = -0x1.55555555554a8p-3;
inline constexpr double kS2 = 0x1.111111110a573p-7;
inline constexpr double kS3 = -0x1.a01a019a659cap-13;
inline constexpr double kS4 = 0x1.71de3806ad6aep-19;
inline constexpr double kS5 = -0x1.ae6355aa82b98p-26;
inline constexpr double kS6 = 0x1.60e6bedaa4b49p-33;
inline constexpr double kS7 = -0x1.9f15173a25845p-41;

}  // namespace sine_detail

namespace {

/// lfoSine on every lane of V; each lane's bits equal the scalar's.
template <class V>
inline typename V::D lfoSineLanes(typename V::D x) {
  using namespace sine_detail;
  const auto magic = V::splat(kRoundMagic);
  const auto kq = V::add(V::mul(x, V::splat(kInvPi)), magic);
  const auto k = V::sub(kq, magic);
  const auto r1 = V::subExactProduct(x, k, V::splat(kPi1));
  const auto r = V::subExactProduct(r1, k, V::splat(kPi2));
  const auto z = V::mul(r, r);
  // Estrin's scheme: the polynomial in a short chain of dependent operations.
  const auto z2 = V::mul(z, z);
  const auto z4 = V::mul(z2, z2);
  const auto p12 = V::add(V::splat(kS1), V::mul(V::splat(kS2), z));
  const auto p34 = V::add(V::splat(kS3), V::mul(V::splat(kS4), z));
  const auto p56 = V::add(V::splat(kS5), V::mul(V::splat(kS6), z));
  const auto p14 = V::add(p12, V::mul(p34, z2));
  const auto p57 = V::add(p56, V::mul(V::splat(kS7), z2));
  const auto p = V::add(p14, V::mul(p57, z4));
  const auto sinR = V::add(r, V::mul(V::mul(r, z), p));
  // Odd k: the lowest mantissa bit of kq moved to the sign.
  return V::negateWhereOdd(sinR, kq);
}

}  // namespace

}  // namespace vastrel::engine
