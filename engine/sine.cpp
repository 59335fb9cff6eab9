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
  // Odd k: the lowest mantissa bit of kq moved to the sign.
  const std::uint64_t sign = std::bit_cast<std::uint64_t>(kq) << 63;
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(sinR) ^ sign);
}

}  // namespace vastrel::engine
