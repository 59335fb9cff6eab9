#include "engine/sine.h"

#include <bit>

namespace vastrel::engine {

using namespace sine_detail;

namespace {

/// A value hi + lo with |lo| at most half an ulp of hi.
struct Dd {
  double hi;
  double lo;
};

/// a + b exactly, any order of magnitude.
Dd twoSum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

/// a + b exactly when |a| >= |b| (or a is zero).
Dd fastTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

/// Splits a into two halves of 26 bits whose sum is a.
Dd split(double a) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

/// a * b exactly, without a fused multiply-add.
Dd twoProd(double a, double b) {
  const double p = a * b;
  const Dd as = split(a);
  const Dd bs = split(b);
  const double e = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
  return {p, e};
}

Dd add(Dd a, Dd b) {
  const Dd s = twoSum(a.hi, b.hi);
  const Dd t = twoSum(a.lo, b.lo);
  Dd u = fastTwoSum(s.hi, s.lo + t.hi);
  return fastTwoSum(u.hi, u.lo + t.lo);
}

Dd mul(Dd a, Dd b) {
  const Dd p = twoProd(a.hi, b.hi);
  return fastTwoSum(p.hi, p.lo + (a.hi * b.lo + a.lo * b.hi));
}

/// a / d for a small positive integer d, to about 2^-104 relative.
Dd divSmall(Dd a, double d) {
  const double q1 = a.hi / d;
  const Dd p = twoProd(q1, d);
  const double rest = ((a.hi - p.hi) - p.lo) + a.lo;
  return fastTwoSum(q1, rest / d);
}

}  // namespace

double lfoSineQuick(double x) {
  const double kq = x * kInvPi + kRoundMagic;
  const double k = kq - kRoundMagic;
  const double r1 = x - k * kPi1;
  const double r = r1 - k * kPi2;
  const double z = r * r;
  double p = kS9;
  p = p * z + kS8;
  p = p * z + kS7;
  p = p * z + kS6;
  p = p * z + kS5;
  p = p * z + kS4;
  p = p * z + kS3;
  p = p * z + kS2;
  p = p * z + kS1;
  const double sinR = r + (r * z) * p;
  const std::uint64_t sign = std::bit_cast<std::uint64_t>(kq) << 63;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(sinR) ^ sign);
}

bool lfoSineRoundsSafely(double y) {
  const double width = std::bit_cast<double>(std::bit_cast<std::uint64_t>(y) & ~(std::uint64_t{1} << 63)) * kCheckWidth;
  return static_cast<float>(y - width) == static_cast<float>(y + width);
}

double lfoSine(double x) {
  const double y = lfoSineQuick(x);
  if (lfoSineRoundsSafely(y)) [[likely]] {
    return y;
  }
  return lfoSineAccurate(x);
}

double lfoSineAccurate(double x) {
  // The same quadrant as the quick path: k = round(x / pi), here in 0..3.
  const double kq = x * kInvPi + kRoundMagic;
  const double k = kq - kRoundMagic;
  // x - k kPi1 and k kPi2 are exact; the rest of pi is below 2^-150.
  const Dd r12 = twoSum(x - k * kPi1, -(k * kPi2));
  const Dd r = add(r12, twoProd(-k, kPi3));
  // sin r = r (1 - z/(2*3) (1 - z/(4*5) (1 - ... (1 - z/(34*35))))), z = r^2; the first omitted
  // term, r^37/37!, is below 2^-118 for |r| <= pi/2.
  const Dd z = mul(r, r);
  const Dd one{1.0, 0.0};
  Dd p = one;
  for (int n = 17; n >= 1; --n) {
    const Dd t = divSmall(mul(z, p), static_cast<double>((2 * n) * (2 * n + 1)));
    p = add(one, Dd{-t.hi, -t.lo});
  }
  const Dd s = mul(r, p);
  const double y = s.hi + s.lo;
  const std::uint64_t sign = std::bit_cast<std::uint64_t>(kq) << 63;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(y) ^ sign);
}

}  // namespace vastrel::engine
