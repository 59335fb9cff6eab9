#include "tests/sine/reference_sine.h"

#include <algorithm>
#include <cmath>

namespace vastrel::test::sine {
namespace {

using Dd = DoubleDouble;

Dd twoSum(double a, double b) {
  const double s = a + b;
  const double v = s - a;
  return {s, (a - (s - v)) + (b - v)};
}

Dd quickTwoSum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

/// Veltkamp's split into two 26-bit halves.
void split(double a, double& hi, double& lo) {
  const double t = 134217729.0 * a;
  hi = t - (t - a);
  lo = a - hi;
}

/// Dekker's exact product.
Dd twoProduct(double a, double b) {
  double ah, al, bh, bl;
  split(a, ah, al);
  split(b, bh, bl);
  const double p = a * b;
  return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

/// Sum with an error relative to the result, not to the operands (two error-free sums).
Dd ddAdd(Dd a, Dd b) {
  Dd s = twoSum(a.hi, b.hi);
  const Dd t = twoSum(a.lo, b.lo);
  s.lo += t.hi;
  s = quickTwoSum(s.hi, s.lo);
  s.lo += t.lo;
  return quickTwoSum(s.hi, s.lo);
}

Dd ddMul(Dd a, Dd b) {
  Dd p = twoProduct(a.hi, b.hi);
  p.lo += a.hi * b.lo + a.lo * b.hi;
  return quickTwoSum(p.hi, p.lo);
}

/// pi/2 in four parts: 30, 30 and 50 significant bits and a last double, so k times each of the
/// first three is exact for k <= 7 and x - k q1 is exact for a float x in [pi/4, 8].
constexpr double kQ1 = 0x1.921fb548p+0;
constexpr double kQ2 = -0x1.de973dc8p-31;
constexpr double kQ3 = -0x1.9d9cceba3f920p-62;
constexpr double kQ4 = 0x1.cd129024e088ap-115;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;

/// (-1)^n / (2n+1)! and (-1)^n / (2n)!, n = 0..15, each as a double-double.
constexpr Dd kSinTerms[16] = {
    {1.0, 0.0},
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80},
    {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
    {-0x1.ae7f3e733b81fp-41, -0x1.1d8656b0ee8cbp-97},
    {0x1.952c77030ad4ap-49, 0x1.ac981465ddc6cp-103},
    {-0x1.2f49b46814157p-57, -0x1.2650f61dbdcb4p-112},
    {0x1.71b8ef6dcf572p-66, -0x1.d043ae40c4647p-120},
    {-0x1.761b41316381ap-75, 0x1.3423c7d91404fp-130},
    {0x1.3f3ccdd165fa9p-84, -0x1.58ddadf344487p-139},
    {-0x1.d1ab1c2dccea3p-94, -0x1.054d0c78aea14p-149},
    {0x1.259f98b4358adp-103, 0x1.eaf8c39dd9bc5p-157},
    {-0x1.434d2e783f5bcp-113, -0x1.0b87b91be9affp-167},
};
constexpr Dd kCosTerms[16] = {
    {1.0, 0.0},
    {-0x1.0p-1, 0.0},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
    {-0x1.93974a8c07c9dp-37, -0x1.05d6f8a2efd1fp-92},
    {0x1.ae7f3e733b81fp-45, 0x1.1d8656b0ee8cbp-101},
    {-0x1.6827863b97d97p-53, -0x1.eec01221a8b0bp-107},
    {0x1.e542ba4020225p-62, 0x1.ea72b4afe3c2fp-120},
    {-0x1.0ce396db7f853p-70, 0x1.aebcdbd20331cp-124},
    {0x1.f2cf01972f578p-80, -0x1.9ada5fcc1ab14p-135},
    {-0x1.88e85fc6a4e5ap-89, 0x1.71c37ebd16540p-143},
    {0x1.0a18a2635085dp-98, 0x1.b9e2e28e1aa54p-153},
    {-0x1.3932c5047d60ep-108, -0x1.832b7b530a627p-162},
};

/// Largest z = r^2 for which the series through the term n = N leaves out less than 2^-106
/// (sine, relative to r) or 2^-107 (cosine): small arguments need few terms. Index N.
constexpr double kSinZLimit[15] = {7.32162e-32, 1.20403e-15, 3.9209e-10, 2.56024e-07, 1.36154e-05,
                                   0.000204089, 0.00147268,  0.00669686, 0.0223108,   0.0596419,
                                   0.135613,    0.272745,    0.498625,   0.845036,    1.34697};
constexpr double kCosZLimit[15] = {1.22027e-32, 3.80747e-16, 1.62683e-10, 1.24298e-07, 7.33746e-06,
                                   0.000118574, 0.000905925, 0.00430959,  0.014893,    0.0410418,
                                   0.0957504,   0.196869,    0.366871,    0.63229,     1.02298};

int termCount(const double* limits, double z) {
  int n = 0;
  while (n < 14 && z > limits[n]) {
    ++n;
  }
  return n;
}

/// Horner over terms[n..0] in z. Terms above index exactFrom are summed in plain double: they
/// are below 2^-53 of the result, so their rounding stays under 2^-105.
Dd series(const Dd* terms, int n, int exactFrom, Dd z) {
  int i = n;
  Dd p = terms[n];
  if (n > exactFrom) {
    double tail = terms[n].hi;
    for (i = n - 1; i > exactFrom; --i) {
      tail = tail * z.hi + terms[i].hi;
    }
    p = ddAdd(ddMul(Dd{tail, 0.0}, z), terms[exactFrom]);
  }
  for (i = std::min(i, exactFrom) - 1; i >= 0; --i) {
    p = ddAdd(ddMul(p, z), terms[i]);
  }
  return p;
}

}  // namespace

DoubleDouble referenceSine(double x) {
  const bool negative = x < 0;
  const double ax = negative ? -x : x;
  // Nearest quadrant; ax <= 8 keeps k in 0..5.
  const int k = static_cast<int>(ax * kTwoOverPi + 0.5);
  const double kd = k;
  Dd r{ax, 0.0};
  if (k != 0) {
    r = twoSum(ax - kd * kQ1, -(kd * kQ2));
    r = ddAdd(r, Dd{-(kd * kQ3), 0.0});
    r = ddAdd(r, Dd{-(kd * kQ4), 0.0});
  }
  const Dd z = ddMul(r, r);
  Dd s;
  if ((k & 1) == 0) {
    s = ddMul(r, series(kSinTerms, termCount(kSinZLimit, z.hi), 7, z));
  } else {
    s = series(kCosTerms, termCount(kCosZLimit, z.hi), 8, z);
  }
  if (((k & 2) != 0) != negative) {
    s = {-s.hi, -s.lo};
  }
  return s;
}

RoundedSine correctlyRoundedSingle(double x) {
  const Dd s = referenceSine(x);
  const double magnitude = s.hi < 0 ? -s.hi : s.hi;
  const double width = magnitude * kReferenceErrorBound;
  // Rounding to double, then to single, is monotonic: if both ends of the interval the true
  // value lies in give the same single, so does the true value.
  const float low = static_cast<float>(s.hi + (s.lo - width));
  const float high = static_cast<float>(s.hi + (s.lo + width));
  const float value = static_cast<float>(s.hi + s.lo);
  // The midpoints next to the single are exact doubles, and close enough to hi that hi minus
  // either is exact.
  double distance = 1.0;
  if (magnitude != 0) {
    const double f = value;
    for (float neighbour : {std::nextafter(value, 2.0f), std::nextafter(value, -2.0f)}) {
      const double midpoint = (f + static_cast<double>(neighbour)) * 0.5;
      const double d = (s.hi - midpoint) + s.lo;
      distance = std::min(distance, (d < 0 ? -d : d) / magnitude);
    }
  }
  return {value, low == high, distance};
}

}  // namespace vastrel::test::sine
