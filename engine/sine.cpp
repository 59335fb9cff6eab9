#include "engine/sine.h"

#include <bit>
#include <cstdint>

namespace vastrel::engine {

double lfoSine(double x) {
  using namespace sine_detail;
  const double kq = x * kInvPi + kRoundMagic;
  const double k = kq - kRoundMagic;
  const double r1 = x - k * kPi1;
  const double r = r1 - k * kPi2;
  const double z = r * r;
  // Estrin's scheme: the same polynomial in a shorter chain of dependent operations.
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double p12 = kS1 + kS2 * z;
  const double p34 = kS3 + kS4 * z;
  const double p56 = kS5 + kS6 * z;
  const double p14 = p12 + p34 * z2;
  const double p57 = p56 + kS7 * z2;
  const double p = p14 + p57 * z4;
  const double sinR = r + (r * z) * p;
  // Odd k: the lowest mantissa bit of kq moved to the sign.
  const std::uint64_t sign = std::bit_cast<std::uint64_t>(kq) << 63;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(sinR) ^ sign);
}

}  // namespace vastrel::engine
