// The delay line's figures, checked on the frame-by-frame line of the reference engine: the
// oracle the product engine is held to bit for bit (bit_identity_test.cpp, across the ring's
// wrap and with lengths the clamp has to bring in), so these behaviours reach the product through
// it. The product's own read of an impulse at 100.5 samples is in vastrel_engine_test.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "reference/reference_engine.h"

namespace {

using reference::ReferenceLine;
using reference::TapPosition;

constexpr int32_t kN = reference::kRingLength;

std::unique_ptr<ReferenceLine> makeLine(double length) {
  auto line = std::make_unique<ReferenceLine>();
  line->setup(length);
  return line;
}

/// A distinct, exactly representable value for every tick number below 2^22.
float ramp(int64_t n) { return static_cast<float>(n & 0x3FFFFF) * (1.0f / 4194304.0f); }

/// Textbook Catmull-Rom in double, written independently of the line's coefficient form.
double catmullRom(double ym1, double y0, double y1, double y2, double t) {
  return 0.5 * (2.0 * y0 + (y1 - ym1) * t + (2.0 * ym1 - 5.0 * y0 + 4.0 * y1 - y2) * t * t +
                (3.0 * y0 - 3.0 * y1 + y2 - ym1) * t * t * t);
}

void tickZeros(ReferenceLine& line, int64_t count) {
  for (int64_t i = 0; i < count; ++i) {
    line.tick(0.0f);
  }
}

TEST(DelayLine, ConstructionGivesZeroRingAndIndex) {
  auto line = makeLine(100.0);
  EXPECT_EQ(line->getWriteIndex(), 0);
  EXPECT_EQ(line->getDelayLength(), 100.0);
  for (int32_t j = 0; j < kN; j += 4099) {
    ASSERT_EQ(line->sample(j), 0.0f) << j;
  }
  EXPECT_EQ(line->sample(kN - 1), 0.0f);
}

TEST(DelayLine, First100TicksAreZeroThenTheInputsInOrder) {
  auto line = makeLine(100.0);
  for (int64_t n = 0; n < 400; ++n) {
    const float out = line->tick(ramp(n + 1));
    if (n < 100) {
      ASSERT_EQ(out, 0.0f) << "tick " << n;
    } else {
      ASSERT_EQ(out, ramp(n - 100 + 1)) << "tick " << n;
    }
  }
}

// The 100.5 impulse response is the Catmull-Rom kernel at t = 0.5, wherever the impulse sits:
// near the start, where the read position wraps to the end, deep in the ring where positions
// are coarse in single precision, and right before the wrap so the taps straddle it.
class ImpulseAt100_5 : public ::testing::TestWithParam<int32_t> {};

TEST_P(ImpulseAt100_5, GivesTheHalfSampleKernel) {
  const int32_t position = GetParam();
  auto line = makeLine(100.5);
  tickZeros(*line, position);
  ASSERT_EQ(line->getWriteIndex(), position);

  std::vector<float> out;
  out.push_back(line->tick(1.0f));
  for (int i = 1; i < 300; ++i) {
    out.push_back(line->tick(0.0f));
  }
  for (int k = 0; k < 300; ++k) {
    float expected = 0.0f;
    if (k == 99 || k == 102) {
      expected = -0.0625f;
    } else if (k == 100 || k == 101) {
      expected = 0.5625f;
    }
    ASSERT_EQ(out[k], expected) << "impulse at " << position << ", " << k << " ticks after";
  }
}

INSTANTIATE_TEST_SUITE_P(RingPositions, ImpulseAt100_5,
                         ::testing::Values(0, 30, 101, 1000, 262143, 524288, 600000, kN - 150, kN - 101, kN - 100,
                                           kN - 50, kN - 1));

TEST(DelayLine, ImpulseAt100_5AfterAFullCycle) {
  // The same kernel once the ring has wrapped and old cells are being reused.
  auto line = makeLine(100.5);
  tickZeros(*line, kN + 12345);
  line->tick(1.0f);
  for (int k = 1; k < 200; ++k) {
    const float out = line->tick(0.0f);
    const float expected = (k == 99 || k == 102) ? -0.0625f : (k == 100 || k == 101) ? 0.5625f : 0.0f;
    ASSERT_EQ(out, expected) << k;
  }
}

struct LocateCase {
  const char* name;
  int32_t w;
  double length;
  double r;
  int32_t im1, i0, ip1, ip2;
  float t;
};

class Locate : public ::testing::TestWithParam<LocateCase> {};

TEST_P(Locate, GivesPositionNeighboursAndFraction) {
  const LocateCase& c = GetParam();
  const TapPosition p = ReferenceLine::locate(c.w, c.length);
  EXPECT_NEAR(p.r, c.r, 1e-9) << c.name;
  EXPECT_EQ(p.im1, c.im1) << c.name;
  EXPECT_EQ(p.i0, c.i0) << c.name;
  EXPECT_EQ(p.ip1, c.ip1) << c.name;
  EXPECT_EQ(p.ip2, c.ip2) << c.name;
  EXPECT_EQ(p.t, c.t) << c.name;
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Cases, Locate,
    ::testing::Values(
        // The single-precision fraction: fine near the start of the ring, 1/16 steps past 524288.
        LocateCase{"t_at_1000", 1000, 100.3, 899.7, 898, 899, 900, 901, 0.70001220703125f},
        LocateCase{"t_at_600000", 600000, 100.3, 599899.7, 599898, 599899, 599900, 599901, 0.6875f},
        // Write index below the delay: the read position wraps to the end of the ring.
        LocateCase{"wrap_at_0", 0, 100.3, 1048475.7, 1048474, 1048475, 1048476, 1048477, 0.6875f},
        LocateCase{"half_sample", 5000, 100.5, 4899.5, 4898, 4899, 4900, 4901, 0.5f},
        LocateCase{"integer", 5000, 100.0, 4900.0, 4899, 4900, 4901, 4902, 0.0f},
        // Integer part 0: the first neighbour comes from the last cell.
        LocateCase{"i0_0_exact", 100, 100.0, 0.0, kN - 1, 0, 1, 2, 0.0f},
        LocateCase{"i0_0_half", 100, 99.5, 0.5, kN - 1, 0, 1, 2, 0.5f},
        // Integer parts at the top: the last two neighbours wrap to 0 and 1.
        LocateCase{"i0_1048574", 1, 2.5, 1048574.5, kN - 3, kN - 2, kN - 1, 0, 0.5f},
        LocateCase{"i0_1048575", 2, 2.5, 1048575.5, kN - 2, kN - 1, 0, 1, 0.5f},
        LocateCase{"i0_1048575_int", 1, 2.0, 1048575.0, kN - 2, kN - 1, 0, 1, 0.0f},
        // A position just below an integer rounds up in single precision: t reaches 1.
        LocateCase{"t_reaches_1", 1, 2.01, 1048574.99, kN - 3, kN - 2, kN - 1, 0, 1.0f},
        LocateCase{"t_reaches_1_top", 2, 2.01, 1048575.99, kN - 2, kN - 1, 0, 1, 1.0f},
        // A hair below zero wraps to a sum that rounds to 1048576.0: that is position 0.
        LocateCase{"rounds_to_ring_length", 5, std::nextafter(5.0, 6.0), 0.0, kN - 1, 0, 1, 2, 0.0f},
        // Lengths outside 2 .. 1048574 are clamped into it; NaN takes the minimum.
        LocateCase{"nan", 1000, kNaN, 998.0, 997, 998, 999, 1000, 0.0f},
        LocateCase{"plus_inf", 1000, kInf, 1002.0, 1001, 1002, 1003, 1004, 0.0f},
        LocateCase{"minus_inf", 1000, -kInf, 998.0, 997, 998, 999, 1000, 0.0f},
        LocateCase{"huge", 1000, 1e30, 1002.0, 1001, 1002, 1003, 1004, 0.0f},
        LocateCase{"negative", 1000, -5.0, 998.0, 997, 998, 999, 1000, 0.0f},
        LocateCase{"zero", 1000, 0.0, 998.0, 997, 998, 999, 1000, 0.0f},
        LocateCase{"one", 1000, 1.0, 998.0, 997, 998, 999, 1000, 0.0f},
        LocateCase{"ring_minus_one", 1000, 1048575.0, 1002.0, 1001, 1002, 1003, 1004, 0.0f},
        LocateCase{"ten_million", 1000, 1e7, 1002.0, 1001, 1002, 1003, 1004, 0.0f},
        LocateCase{"nan_at_0", 0, kNaN, 1048574.0, kN - 3, kN - 2, kN - 1, 0, 0.0f},
        LocateCase{"huge_at_top", kN - 1, 1e30, 1.0, 0, 1, 2, 3, 0.0f},
        LocateCase{"max_valid", 0, 1048574.0, 2.0, 1, 2, 3, 4, 0.0f},
        LocateCase{"min_valid_at_top", kN - 1, 2.0, 1048573.0, kN - 4, kN - 3, kN - 2, kN - 1, 0.0f}),
    [](const ::testing::TestParamInfo<LocateCase>& info) { return std::string(info.param.name); });

TEST(DelayLine, EveryLocatedIndexIsInsideTheRing) {
  // A sweep of write indices and awkward lengths: whatever comes in, the taps stay in the ring.
  const double lengths[] = {kNaN,
                            kInf,
                            -kInf,
                            1e30,
                            -1e30,
                            -5.0,
                            0.0,
                            1.0,
                            1.999999,
                            2.0,
                            2.5,
                            100.3,
                            4709.75043,
                            1048573.5,
                            1048574.0,
                            1048574.5,
                            1048575.0,
                            1048576.0,
                            1e7,
                            -0.0,
                            std::numeric_limits<double>::denorm_min(),
                            std::numeric_limits<double>::max(),
                            std::nextafter(2.0, 0.0)};
  for (double length : lengths) {
    for (int32_t w = 0; w < kN; w += (w < 16 || w > kN - 16) ? 1 : 4093) {
      const TapPosition p = ReferenceLine::locate(w, length);
      for (int32_t idx : {p.im1, p.i0, p.ip1, p.ip2}) {
        ASSERT_GE(idx, 0) << "w " << w << " length " << length;
        ASSERT_LT(idx, kN) << "w " << w << " length " << length;
      }
      ASSERT_GE(p.t, 0.0f);
      ASSERT_LE(p.t, 1.0f);
      // The age of y0 (the sample the fraction starts from) stays within 2 .. 1048575.
      const int32_t age = ((w - p.i0) & (kN - 1)) == 0 ? kN : ((w - p.i0) & (kN - 1));
      ASSERT_GE(age, 2) << "w " << w << " length " << length;
      ASSERT_LE(age, kN - 1) << "w " << w << " length " << length;
    }
  }
}

TEST(DelayLine, FractionNearTheStartIsFine) {
  // Cells hold their own index, so a linear ramp shows the fraction the tick used directly.
  auto line = makeLine(100.3);
  for (int32_t n = 0; n < 1000; ++n) {
    line->tick(static_cast<float>(n));
  }
  ASSERT_EQ(line->getWriteIndex(), 1000);
  EXPECT_EQ(line->tick(0.0f), 899.70001220703125f);
}

TEST(DelayLine, FractionDeepInTheRingMovesInSixteenths) {
  // Read position 599899.7 rounds to 599899.6875 in single precision before the integer part
  // comes off; an offset keeps the output small enough to show the difference.
  auto line = makeLine(100.3);
  for (int32_t n = 0; n < 600000; ++n) {
    line->tick(static_cast<float>(n - 599000));
  }
  ASSERT_EQ(line->getWriteIndex(), 600000);
  EXPECT_EQ(line->tick(0.0f), 899.6875f);
}

TEST(DelayLine, WriteIndexZeroReadsAtTheEndOfTheRing) {
  auto line = makeLine(100.3);
  for (int32_t n = 0; n < kN; ++n) {
    line->tick(static_cast<float>(n - 1048000));
  }
  ASSERT_EQ(line->getWriteIndex(), 0);
  // Read at 1048475.7, i.e. 1048475.6875 after rounding; cell j holds j - 1048000.
  EXPECT_EQ(line->tick(0.0f), 475.6875f);
}

// After a full cycle of a ramp, cell j holds ramp(j) except the newest cells, which hold the
// ramp's continuation: the values are linear across the wrap only if the neighbours wrap right.
std::unique_ptr<ReferenceLine> lineAfterFullRamp(double length, int32_t extraTicks) {
  auto line = makeLine(length);
  for (int64_t n = 0; n < kN + extraTicks; ++n) {
    line->tick(ramp(n));
  }
  return line;
}

TEST(DelayLine, IntegerPartZeroTakesItsFirstNeighbourFromTheLastCell) {
  auto line = lineAfterFullRamp(99.5, 100);
  ASSERT_EQ(line->getWriteIndex(), 100);
  ASSERT_EQ(line->sample(kN - 1), ramp(kN - 1));
  ASSERT_EQ(line->sample(0), ramp(kN));
  // Taps at kN-1, 0, 1, 2 hold ramp(kN-1 .. kN+2); the value half-way between 0 and 1:
  EXPECT_EQ(line->tick(0.0f), static_cast<float>((kN + 0.5) / 4194304.0));
}

TEST(DelayLine, IntegerPartAtTheTopReadsAcrossTheWrap) {
  auto line = lineAfterFullRamp(2.5, 2);
  ASSERT_EQ(line->getWriteIndex(), 2);
  // Taps at 1048574, 1048575, 0, 1.
  EXPECT_EQ(line->tick(0.0f), static_cast<float>((kN - 0.5) / 4194304.0));
}

TEST(DelayLine, IntegerPartAtTheTopWithNonLinearContent) {
  // Distinct, non-linear values in the four taps, checked against the textbook kernel.
  auto line = makeLine(2.5);
  tickZeros(*line, kN - 2);
  line->tick(0.25f);   // cell 1048574
  line->tick(-0.75f);  // cell 1048575
  line->tick(0.5f);    // cell 0
  line->tick(1.0f);    // cell 1
  ASSERT_EQ(line->getWriteIndex(), 2);
  const double expected = catmullRom(0.25, -0.75, 0.5, 1.0, 0.5);
  EXPECT_NEAR(line->tick(0.0f), expected, 1e-7);
}

TEST(DelayLine, FullCycleReturnsTheWriteIndexToZeroAndOverwritesTheOldest) {
  auto line = makeLine(1048574.0);
  for (int64_t n = 0; n < kN; ++n) {
    const float out = line->tick(ramp(n + 1));
    if (n >= 1048574) {
      // The oldest readable sample with the longest clamped-in length.
      ASSERT_EQ(out, ramp(n - 1048574 + 1)) << n;
    }
  }
  EXPECT_EQ(line->getWriteIndex(), 0);
  EXPECT_EQ(line->sample(0), ramp(1));
  line->tick(-1.0f);
  EXPECT_EQ(line->sample(0), -1.0f);
  EXPECT_EQ(line->getWriteIndex(), 1);
  EXPECT_EQ(line->sample(1), ramp(2));
}

TEST(DelayLine, SetupRewindsTheIndexButKeepsTheRing) {
  auto line = makeLine(100.0);
  for (int64_t n = 0; n < 1000; ++n) {
    line->tick(ramp(n + 1));
  }
  line->setup(37.0);
  EXPECT_EQ(line->getWriteIndex(), 0);
  EXPECT_EQ(line->getDelayLength(), 37.0);
  for (int32_t j = 0; j < 1000; ++j) {
    ASSERT_EQ(line->sample(j), ramp(j + 1)) << j;
  }
  // The old history is still what a tick reads: from write index 0, a length of kN - 500 lands
  // on cell 500.
  line->setDelayLength(static_cast<double>(kN - 500));
  EXPECT_EQ(line->tick(9.0f), ramp(501));
  EXPECT_EQ(line->sample(0), 9.0f);
}

TEST(DelayLine, NewLengthTakesEffectOnTheNextTick) {
  auto line = makeLine(100.0);
  int64_t n = 0;
  for (; n < 300; ++n) {
    ASSERT_EQ(line->tick(ramp(n)), n >= 100 ? ramp(n - 100) : 0.0f);
  }
  line->setDelayLength(50.0);
  EXPECT_EQ(line->tick(ramp(n)), ramp(n - 50));
  ++n;
  line->setDelayLength(250.0);
  EXPECT_EQ(line->tick(ramp(n)), ramp(n - 250));
  ++n;
  line->setDelayLength(100.5);
  EXPECT_NEAR(line->tick(ramp(n)), (ramp(n - 100) + ramp(n - 101)) / 2.0, 1e-7);
}

TEST(DelayLine, TickRoundsEachCoefficientToSingleThenTheCubic) {
  // Random history, random fractional lengths: each output must be the coefficients rounded to
  // single one by one, then Horner in double rounded once. Keeping the coefficients in double
  // gives a different last bit often enough to be seen here.
  auto line = makeLine(1234.567);
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::uniform_real_distribution<double> length(2.0, 20000.0);
  for (int n = 0; n < 30000; ++n) {
    line->tick(sample(rng));
  }
  int differsFromUnrounded = 0;
  for (int n = 0; n < 20000; ++n) {
    if (n % 7 == 0) {
      line->setDelayLength(length(rng));
    }
    const TapPosition p = ReferenceLine::locate(line->getWriteIndex(), line->getDelayLength());
    const double ym1 = line->sample(p.im1), y0 = line->sample(p.i0);
    const double y1 = line->sample(p.ip1), y2 = line->sample(p.ip2);
    const float c1 = static_cast<float>(0.5 * (y1 - ym1));
    const float c2 = static_cast<float>(((ym1 - 2.5 * y0) + 2.0 * y1) - 0.5 * y2);
    const float c3 = static_cast<float>(1.5 * (y0 - y1) + 0.5 * (y2 - ym1));
    const double t = p.t;
    const float expected = static_cast<float>(((c3 * t + c2) * t + c1) * t + y0);
    const float unrounded = static_cast<float>(catmullRom(ym1, y0, y1, y2, t));
    differsFromUnrounded += expected != unrounded;
    ASSERT_EQ(line->tick(sample(rng)), expected) << n;
  }
  EXPECT_GT(differsFromUnrounded, 100);
}

// A line between two guard regions: a stray write would change a guard, a stray read would
// bring a 1e30 into the output.
struct GuardedLine {
  static constexpr int kGuard = 8192;
  float before[kGuard];
  ReferenceLine line;
  float after[kGuard];
};

struct BadLengthCase {
  const char* name;
  double length;
  int64_t clampedAge;
};

class BadLength : public ::testing::TestWithParam<BadLengthCase> {};

TEST_P(BadLength, IsClampedAndStaysInsideTheRing) {
  const BadLengthCase& c = GetParam();
  std::unique_ptr<GuardedLine> g(new GuardedLine());
  for (float& v : g->before) {
    v = 1e30f;
  }
  for (float& v : g->after) {
    v = 1e30f;
  }
  g->line.setup(100.0);

  std::vector<float> history;
  history.reserve(kN + 5000);
  int64_t n = 0;
  for (; n < kN + 1000; ++n) {
    history.push_back(ramp(n));
    g->line.tick(history.back());
  }

  g->line.setDelayLength(c.length);
  for (int k = 0; k < 3000; ++k, ++n) {
    history.push_back(ramp(n));
    const float out = g->line.tick(history.back());
    ASSERT_EQ(out, history[n - c.clampedAge]) << c.name << " tick " << n;
    ASSERT_GE(g->line.getWriteIndex(), 0);
    ASSERT_LT(g->line.getWriteIndex(), kN);
  }
  for (int i = 0; i < GuardedLine::kGuard; ++i) {
    ASSERT_EQ(g->before[i], 1e30f) << c.name << " guard before, " << i;
    ASSERT_EQ(g->after[i], 1e30f) << c.name << " guard after, " << i;
  }
  EXPECT_TRUE(std::isnan(c.length) ? std::isnan(g->line.getDelayLength()) : g->line.getDelayLength() == c.length)
      << "the stored length is the owner's; only the tick clamps";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadLength,
    ::testing::Values(BadLengthCase{"nan", kNaN, 2}, BadLengthCase{"plus_inf", kInf, 1048574},
                      BadLengthCase{"minus_inf", -kInf, 2}, BadLengthCase{"huge", 1e30, 1048574},
                      BadLengthCase{"negative", -5.0, 2}, BadLengthCase{"zero", 0.0, 2}, BadLengthCase{"one", 1.0, 2},
                      BadLengthCase{"ring_minus_one", 1048575.0, 1048574}, BadLengthCase{"ten_million", 1e7, 1048574}),
    [](const ::testing::TestParamInfo<BadLengthCase>& info) { return std::string(info.param.name); });

TEST(DelayLine, ValidLengthsAreNotTouchedByTheClamp) {
  // The ends of the valid range behave exactly as integer lengths.
  auto line = makeLine(2.0);
  std::vector<float> history;
  for (int64_t n = 0; n < kN + 10; ++n) {
    history.push_back(ramp(n));
    const float out = line->tick(history.back());
    if (n >= 2) {
      ASSERT_EQ(out, history[n - 2]);
    }
  }
  line->setDelayLength(1048574.0);
  for (int64_t n = kN + 10; n < kN + 20; ++n) {
    history.push_back(ramp(n));
    ASSERT_EQ(line->tick(history.back()), history[n - 1048574]);
  }
}

}  // namespace
