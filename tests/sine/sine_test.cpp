// The engine's sine on the cases that need care, on every build: the arguments whose sine lies
// closest to a single rounding boundary, in every lane position of every lane path, and
// arguments outside the LFO's range, which must give a NaN or a plain sine and never trap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/sine.h"
#include "tests/sine/cpu_paths.h"
#include "tests/sine/hard_arguments.h"
#include "tests/sine/lfo_arguments.h"
#include "tests/sine/reference_sine.h"
#include "tests/sine/sine_lanes.h"

namespace vastrel::test::sine {
namespace {

std::uint64_t bitsOf(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

using LaneFunction = void (*)(const double*, double*, std::size_t);

struct LanePath {
  const char* name;
  LaneFunction run;
};

std::vector<LanePath> lanePaths() {
  std::vector<LanePath> paths{{"sse2", sineLanesSse2}};
  const CpuPaths cpu = detectCpuPaths();
  if (cpu.avx2) {
    paths.push_back({"avx2", sineLanesAvx2});
  }
  if (cpu.avx512f) {
    paths.push_back({"avx512f", sineLanesAvx512});
  }
  return paths;
}

TEST(LfoSine, HardArgumentsRoundCorrectly) {
  for (float f : kHardArguments) {
    const RoundedSine ref = correctlyRoundedSingle(f);
    ASSERT_TRUE(ref.decided) << f;
    EXPECT_LT(ref.boundaryDistance, kHardDistance) << f;
    EXPECT_EQ(static_cast<float>(engine::lfoSine(f)), ref.value) << f;
  }
}

TEST(LfoSine, EveryLaneOfEveryPathMatchesTheScalar) {
  // Each hard argument in every lane position, among its neighbours.
  for (const LanePath& path : lanePaths()) {
    for (float hard : kHardArguments) {
      for (int position = 0; position < 8; ++position) {
        double xs[8];
        float neighbour = hard;
        for (int i = 0; i < 8; ++i) {
          neighbour = std::nextafter(neighbour, 8.0f);
          xs[i] = i == position ? hard : neighbour;
        }
        double ys[8];
        path.run(xs, ys, 8);
        for (int i = 0; i < 8; ++i) {
          ASSERT_EQ(bitsOf(ys[i]), bitsOf(engine::lfoSine(xs[i]))) << path.name << " lane " << i << " x " << xs[i];
        }
      }
    }
  }
}

TEST(LfoSine, ArgumentsOutsideTheRange) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  enum class Expect { nan, sine, anything };
  struct Case {
    double x;
    Expect expect;
  };
  const Case cases[] = {
      {kNaN, Expect::nan},        {-kNaN, Expect::nan},   {kInf, Expect::nan},       {-kInf, Expect::nan},
      {-7.5, Expect::sine},       {10.5, Expect::sine},   {0.1234567, Expect::sine}, {1e300, Expect::anything},
      {-1e300, Expect::anything}, {1e-310, Expect::sine},
  };
  for (const LanePath& path : lanePaths()) {
    for (const Case& c : cases) {
      double xs[8];
      double ys[8];
      for (double& x : xs) {
        x = c.x;
      }
      path.run(xs, ys, 8);
      const double scalar = engine::lfoSine(c.x);
      if (c.expect == Expect::nan) {
        EXPECT_TRUE(std::isnan(scalar)) << c.x;
      } else if (c.expect == Expect::sine) {
        EXPECT_NEAR(scalar, std::sin(c.x), 1e-15) << c.x;
      }
      for (double y : ys) {
        EXPECT_EQ(bitsOf(y), bitsOf(scalar)) << path.name << " " << c.x;
      }
    }
  }
  EXPECT_EQ(bitsOf(engine::lfoSine(0.0)), bitsOf(0.0));
}

TEST(LfoSine, NegativeArgumentsMirrorPositiveOnes) {
  // The reduction is exact for floats down to -8 as well; the sine is odd bit for bit.
  for (std::uint32_t bits = 1; bits <= kMaxLfoArgumentBits; bits += 4099) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    ASSERT_EQ(bitsOf(engine::lfoSine(-static_cast<double>(f))), bitsOf(-engine::lfoSine(f))) << f;
  }
}

}  // namespace
}  // namespace vastrel::test::sine
