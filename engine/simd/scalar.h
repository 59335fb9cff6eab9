// One double lane, for the scalar sine (engine/sine.cpp); see engine/simd/lanes.h. Only the
// double operations; the scalar code is compiled for the build's floor.
#pragma once

#include <bit>
#include <cstdint>

#include "engine/simd/lanes.h"

namespace vastrel::engine::simd {
namespace {

struct Scalar {
  static constexpr int32_t kWidth = 1;
  using D = double;
  static D splat(double x) { return x; }
  static D add(D a, D b) { return a + b; }
  static D sub(D a, D b) { return a - b; }
  static D mul(D a, D b) { return a * b; }
  static D addExactProduct(D c, D a, D b) { return c + a * b; }
  static D subExactProduct(D c, D a, D b) { return c - a * b; }
  static D negateWhereOdd(D x, D k) {
    const std::uint64_t sign = std::bit_cast<std::uint64_t>(k) << 63;
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) ^ sign);
  }
};

}  // namespace
}  // namespace vastrel::engine::simd
