#include "engine/vastrel_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "reference/reference_engine.h"
#include "tests/support/alloc_counter.h"

namespace {

namespace alloc = vastrel::test::alloc;

const float kNaNf = std::numeric_limits<float>::quiet_NaN();
const float kInff = std::numeric_limits<float>::infinity();

float single(double x) { return static_cast<float>(x); }

/// Two channels of input and output with room for guard cells after the block.
struct Block {
  explicit Block(int frames, int guard = 0)
      : frames(frames),
        in{std::vector<float>(frames + guard), std::vector<float>(frames + guard)},
        out{std::vector<float>(frames + guard), std::vector<float>(frames + guard)} {}

  void process(VastrelEngine& engine) { process(engine, frames); }
  void process(VastrelEngine& engine, int32_t sampleFrames) {
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    engine.processReplacing(inputs, outputs, sampleFrames);
  }
  void fillNoise(std::mt19937& rng, float amplitude = 1.0f) {
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    for (int i = 0; i < frames; ++i) {
      in[0][i] = dist(rng);
      in[1][i] = dist(rng);
    }
  }

  int frames;
  std::vector<float> in[2];
  std::vector<float> out[2];
};

std::unique_ptr<VastrelEngine> makeEngine(float rate) { return std::make_unique<VastrelEngine>(rate); }

/// The history ring and the three coefficient planes.
std::vector<const RingCells*> ringsOf(const VastrelEngine& e) {
  return {&e.getHistory(), &e.getCoefficientPlane(0), &e.getCoefficientPlane(1), &e.getCoefficientPlane(2)};
}

// ---------------------------------------------------------------------------------------------
// Construction and derived values

TEST(VastrelEngine, StateAfterConstruction) {
  auto e = makeEngine(44100.0f);
  EXPECT_EQ(e->getEffectiveRate(), 44100.0f);
  EXPECT_EQ(e->getLfoIncrement(), 1.0307153e-05f);
  EXPECT_EQ(e->getLfoPhase(), 0.0f);
  EXPECT_TRUE(e->getOn());
  EXPECT_EQ(e->getSize(), 0.5f);
  EXPECT_EQ(e->getDryWet(), 0.5f);
  EXPECT_EQ(e->getWriteIndex(), 0);
  for (const RingCells* ring : ringsOf(*e)) {
    EXPECT_EQ(ring->at(0), 0.0f);
    EXPECT_EQ(ring->at(kRingLength - 1), 0.0f);
  }
  EXPECT_NEAR(e->getDelayLength(0), 2866.49989, 5e-6);
  EXPECT_NEAR(e->getDelayLength(3), 4709.75043, 5e-6);
}

struct DelayCase {
  float rate;
  float size;
  double lengths[4];
  double tolerance;  // half a unit of the last digit given
};

class DelayTimes : public ::testing::TestWithParam<DelayCase> {};

TEST_P(DelayTimes, FollowSizeAndTheHostRate) {
  const DelayCase& c = GetParam();
  auto e = makeEngine(c.rate);
  e->setSize(c.size, c.rate);
  EXPECT_EQ(e->getSize(), c.size);
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(e->getDelayLength(i), c.lengths[i], c.tolerance)
        << "rate " << c.rate << " size " << c.size << " line " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    SizesAndRates, DelayTimes,
    ::testing::Values(DelayCase{44100.0f, 0.0f, {661.49999, 780.56995, 921.07250, 1086.86550}, 5e-6},
                      DelayCase{44100.0f, 0.5f, {2866.49989, 3382.46973, 3991.31410, 4709.75043}, 5e-6},
                      DelayCase{44100.0f, 1.0f, {5071.50009, 5984.36984, 7061.55610, 8332.63583}, 5e-6},
                      DelayCase{96000.0f, 0.0f, {1439.99997, 1699.19989, 2005.05578, 2365.96571}, 5e-6},
                      // T = single(0.065) = 0.0649999976158142 s, a little short of 65 ms.
                      DelayCase{96000.0f, 0.5f, {6239.99977, 7363.19940, 8688.57491, 10252.51794}, 5e-6},
                      DelayCase{96000.0f, 1.0f, {11040.00020, 13027.19966, 15372.09491, 18139.07119}, 5e-6},
                      // Below 44 kHz the delays follow the host's real rate.
                      DelayCase{22050.0f, 0.0f, {330.75, 390.28, 460.54, 543.43}, 5e-3}));

TEST(VastrelEngine, DelayTimesInMillisecondsAreTheSameAtAnyRate) {
  const double size0[4] = {15.0, 17.7, 20.9, 24.6};
  const double size1[4] = {115.0, 135.7, 160.1, 188.9};
  for (float rate : {22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f}) {
    auto e = makeEngine(rate);
    e->setSize(0.0f, rate);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(e->getDelayLength(i) / rate * 1000.0, size0[i], 0.05) << rate << " line " << i;
    }
    e->setSize(1.0f, rate);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(e->getDelayLength(i) / rate * 1000.0, size1[i], 0.05) << rate << " line " << i;
    }
  }
}

TEST(VastrelEngine, DelayTimesStayInsideTheRingFrom134HzTo5549kHz) {
  auto high = makeEngine(5549000.0f);
  high->setSize(1.0f, 5549000.0f);
  EXPECT_LT(high->getDelayLength(3), kMaxDelay);
  high->setSize(1.0f, 5550000.0f);
  EXPECT_GT(high->getDelayLength(3), kMaxDelay);

  auto low = makeEngine(134.0f);
  low->setSize(0.0f, 134.0f);
  EXPECT_GE(low->getDelayLength(0), kMinDelay);
  low->setSize(0.0f, 133.0f);
  EXPECT_LT(low->getDelayLength(0), kMinDelay);
}

struct RateCase {
  const char* name;
  float hostRate;
  float effectiveRate;
};

class RateFloor : public ::testing::TestWithParam<RateCase> {};

float expectedIncrement(float effectiveRate) {
  return single((1.0 / static_cast<double>(effectiveRate)) * static_cast<double>(0.45454547f));
}

TEST_P(RateFloor, AtConstruction) {
  const RateCase& c = GetParam();
  auto e = makeEngine(c.hostRate);
  EXPECT_EQ(e->getEffectiveRate(), c.effectiveRate) << c.name;
  EXPECT_EQ(e->getLfoIncrement(), expectedIncrement(c.effectiveRate)) << c.name;
  EXPECT_TRUE(std::isfinite(e->getLfoIncrement())) << c.name;
}

TEST_P(RateFloor, AtSuspend) {
  const RateCase& c = GetParam();
  auto e = makeEngine(44100.0f);
  Block b(64);
  std::mt19937 rng(7);
  b.fillNoise(rng);
  b.process(*e);
  const float phase = e->getLfoPhase();
  const double length0 = e->getDelayLength(0);
  const int32_t index0 = e->getWriteIndex();

  e->suspend(c.hostRate);
  EXPECT_EQ(e->getEffectiveRate(), c.effectiveRate) << c.name;
  EXPECT_EQ(e->getLfoIncrement(), expectedIncrement(c.effectiveRate)) << c.name;
  // Nothing else moves at suspend.
  EXPECT_EQ(e->getLfoPhase(), phase) << c.name;
  EXPECT_EQ(e->getDelayLength(0), length0) << c.name;
  EXPECT_EQ(e->getWriteIndex(), index0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rates, RateFloor,
    ::testing::Values(RateCase{"r22050", 22050.0f, 44100.0f}, RateCase{"r43999", 43999.0f, 44100.0f},
                      RateCase{"just_below_44000", std::nextafter(44000.0f, 0.0f), 44100.0f},
                      RateCase{"r44000", 44000.0f, 44000.0f}, RateCase{"r44100", 44100.0f, 44100.0f},
                      RateCase{"r48000", 48000.0f, 48000.0f}, RateCase{"r96000", 96000.0f, 96000.0f},
                      RateCase{"nan", kNaNf, 44100.0f}, RateCase{"zero", 0.0f, 44100.0f},
                      RateCase{"minus_one", -1.0f, 44100.0f}, RateCase{"minus_inf", -kInff, 44100.0f},
                      RateCase{"ten_million", 1e7f, 1e7f}, RateCase{"plus_inf", kInff, kInff}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST(VastrelEngine, LfoAt22050RunsAtHalfSpeedInRealTime) {
  auto e = makeEngine(22050.0f);
  EXPECT_EQ(e->getEffectiveRate(), 44100.0f);
  EXPECT_NEAR(e->getLfoIncrement() * 22050.0, 0.2273, 5e-5);
  EXPECT_NEAR(1.0 / (e->getLfoIncrement() * 22050.0), 4.4, 1e-3);
}

TEST(VastrelEngine, SuspendAtANewRateKeepsTheDelayLengthsInSamples) {
  // A host's setSampleRate then suspend, with no Size or program change after it.
  auto e = makeEngine(44100.0f);
  e->suspend(96000.0f);
  EXPECT_EQ(e->getEffectiveRate(), 96000.0f);
  EXPECT_EQ(e->getLfoIncrement(), expectedIncrement(96000.0f));
  EXPECT_NEAR(e->getDelayLength(0), 2866.49989, 5e-6);
  EXPECT_NEAR(e->getDelayLength(0) / 96000.0 * 1000.0, 29.9, 0.05);
  // The next Size change picks the new rate up.
  e->setSize(0.5f, 96000.0f);
  EXPECT_NEAR(e->getDelayLength(0) / 96000.0 * 1000.0, 65.0, 0.05);
}

// ---------------------------------------------------------------------------------------------
// The LFO

TEST(VastrelEngine, FirstFrameUsesThePhaseOneStepPastZero) {
  auto e = makeEngine(44100.0f);
  Block b(1);
  b.in[0][0] = 0.25f;
  b.in[1][0] = -0.5f;
  b.process(*e);
  EXPECT_EQ(e->getLfoPhase(), 1.0307153e-05f);
  // The lines are still empty, so the first frame passes through.
  EXPECT_EQ(b.out[0][0], 0.25f);
  EXPECT_EQ(b.out[1][0], -0.5f);
}

TEST(VastrelEngine, TheLfoStepsOncePerFrameWrapsOnceAndStaysInRange) {
  // One-frame blocks, so the phase of every frame can be seen.
  auto e = makeEngine(44100.0f);
  const float inc = e->getLfoIncrement();
  float phase = 0.0f;
  int wraps = 0;
  Block b(1);
  for (int i = 0; i < 3 * 97020; ++i) {  // about three LFO periods of 2.2 s
    b.process(*e);
    float next = single(static_cast<double>(phase) + inc);
    if (next >= 1.0f) {
      next = single(static_cast<double>(next) - 1.0);
      ++wraps;
    }
    phase = next;
    ASSERT_EQ(e->getLfoPhase(), phase) << i;
    ASSERT_GE(phase, 0.0f);
    ASSERT_LT(phase, 1.0f);
  }
  EXPECT_EQ(wraps, 3);
}

// ---------------------------------------------------------------------------------------------
// processReplacing

class NonPositiveFrames : public ::testing::TestWithParam<int32_t> {};

TEST_P(NonPositiveFrames, TouchNothing) {
  auto e = makeEngine(44100.0f);
  Block b(16);
  std::mt19937 rng(3);
  b.fillNoise(rng);
  const std::vector<float> inL = b.in[0];
  const std::vector<float> inR = b.in[1];
  for (auto& ch : b.out) {
    std::fill(ch.begin(), ch.end(), 12345.0f);
  }
  b.process(*e, GetParam());
  for (int i = 0; i < b.frames; ++i) {
    ASSERT_EQ(b.out[0][i], 12345.0f);
    ASSERT_EQ(b.out[1][i], 12345.0f);
  }
  EXPECT_EQ(b.in[0], inL);
  EXPECT_EQ(b.in[1], inR);
  EXPECT_EQ(e->getLfoPhase(), 0.0f);
  EXPECT_EQ(e->getWriteIndex(), 0);
  for (const RingCells* ring : ringsOf(*e)) {
    EXPECT_EQ(ring->at(0), 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, NonPositiveFrames, ::testing::Values(0, -1, -5, std::numeric_limits<int32_t>::min()));

TEST(VastrelEngine, WritesExactlySampleFramesOutputs) {
  auto e = makeEngine(44100.0f);
  Block b(100, 8);
  std::mt19937 rng(4);
  b.fillNoise(rng);
  for (auto& ch : b.out) {
    std::fill(ch.begin(), ch.end(), 12345.0f);
  }
  b.process(*e, 100);
  for (int i = 0; i < 100; ++i) {
    ASSERT_NE(b.out[0][i], 12345.0f);
  }
  for (int i = 100; i < 108; ++i) {
    ASSERT_EQ(b.out[0][i], 12345.0f);
    ASSERT_EQ(b.out[1][i], 12345.0f);
  }
  EXPECT_EQ(e->getWriteIndex(), 100);
}

TEST(VastrelEngine, OffPassesTheInputThroughWhileLinesAndLfoGoOn) {
  auto always = makeEngine(44100.0f);
  auto switched = makeEngine(44100.0f);
  switched->setOn(false);
  EXPECT_FALSE(switched->getOn());

  std::mt19937 rng(11);
  Block a(512), s(512);
  for (int block = 0; block < 20; ++block) {
    if (block == 12) {
      switched->setOn(true);
    }
    a.fillNoise(rng);
    s.in[0] = a.in[0];
    s.in[1] = a.in[1];
    a.process(*always);
    s.process(*switched);
    for (int i = 0; i < 512; ++i) {
      if (block < 12) {
        ASSERT_EQ(s.out[0][i], s.in[0][i]) << block << ":" << i;
        ASSERT_EQ(s.out[1][i], s.in[1][i]) << block << ":" << i;
      } else {
        // Switched on with the full history at once: the same as never having been off.
        ASSERT_EQ(s.out[0][i], a.out[0][i]) << block << ":" << i;
        ASSERT_EQ(s.out[1][i], a.out[1][i]) << block << ":" << i;
      }
    }
    if (block == 11) {
      // While off, the wet signal was there all along (the lines hold > 4710 frames by now).
      bool differs = false;
      for (int i = 0; i < 512; ++i) {
        differs |= a.out[0][i] != a.in[0][i];
      }
      EXPECT_TRUE(differs);
    }
    EXPECT_EQ(switched->getLfoPhase(), always->getLfoPhase());
    EXPECT_EQ(switched->getWriteIndex(), always->getWriteIndex());
  }
}

struct SumCase {
  float size;
  float dryWet;
  int blockSize;
};

class SumPreserved : public ::testing::TestWithParam<SumCase> {};

TEST_P(SumPreserved, LeftPlusRightEqualsTheInputsSum) {
  const SumCase& c = GetParam();
  auto e = makeEngine(44100.0f);
  e->setSize(c.size, 44100.0f);
  e->setDryWet(c.dryWet);
  std::mt19937 rng(static_cast<unsigned>(c.blockSize * 31 + c.dryWet * 7));
  Block b(c.blockSize);
  const int blocks = 20000 / c.blockSize + 2;
  double maxWet = 0.0;
  for (int k = 0; k < blocks; ++k) {
    b.fillNoise(rng);
    b.process(*e);
    for (int i = 0; i < c.blockSize; ++i) {
      const double in = static_cast<double>(b.in[0][i]) + b.in[1][i];
      const double out = static_cast<double>(b.out[0][i]) + b.out[1][i];
      // Each output is one rounding to single away from the exact value.
      const double tol = 0x1p-24 * (std::fabs(b.out[0][i]) + std::fabs(b.out[1][i])) + 1e-30;
      ASSERT_LE(std::fabs(out - in), tol) << "block " << k << " frame " << i;
      maxWet = std::max(maxWet, std::fabs(static_cast<double>(b.out[0][i]) - b.in[0][i]));
    }
  }
  EXPECT_GT(maxWet, 0.01) << "the side signal should be audible";
}

INSTANTIATE_TEST_SUITE_P(Cases, SumPreserved,
                         ::testing::Values(SumCase{0.5f, 0.5f, 512}, SumCase{0.0f, 1.0f, 64}, SumCase{1.0f, 2.0f, 4096},
                                           SumCase{0.3f, 10.0f, 1}, SumCase{0.7f, 0.25f, 333}));

TEST(VastrelEngine, OppositeChannelsComeBackUnchangedOnceTheLinesHoldOnlySuch) {
  auto e = makeEngine(44100.0f);
  std::mt19937 rng(5);
  Block b(1000);
  // First, ordinary stereo so the lines hold something.
  for (int k = 0; k < 8; ++k) {
    b.fillNoise(rng);
    b.process(*e);
  }
  // Then right = -left: the mono sum is 0, and after the longest delay (4709.75 plus the
  // Hermite's look-back) there is nothing left in the taps.
  std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
  int frame = 0;
  bool sawWetEarly = false;
  for (int k = 0; k < 10; ++k) {
    for (int i = 0; i < 1000; ++i) {
      b.in[0][i] = dist(rng);
      b.in[1][i] = -b.in[0][i];
    }
    b.process(*e);
    for (int i = 0; i < 1000; ++i, ++frame) {
      if (frame >= 4712) {
        ASSERT_EQ(b.out[0][i], b.in[0][i]) << frame;
        ASSERT_EQ(b.out[1][i], b.in[1][i]) << frame;
      } else {
        sawWetEarly |= b.out[0][i] != b.in[0][i];
      }
    }
  }
  EXPECT_TRUE(sawWetEarly);
}

TEST(VastrelEngine, InPlaceBuffersGiveTheSameResult) {
  auto separate = makeEngine(48000.0f);
  auto inPlace = makeEngine(48000.0f);
  std::mt19937 rng(9);
  Block b(256);
  for (int k = 0; k < 40; ++k) {
    b.fillNoise(rng);
    std::vector<float> left = b.in[0];
    std::vector<float> right = b.in[1];
    b.process(*separate);
    float* io[2] = {left.data(), right.data()};
    inPlace->processReplacing(io, io, b.frames);
    ASSERT_EQ(left, b.out[0]) << k;
    ASSERT_EQ(right, b.out[1]) << k;
  }
}

TEST(VastrelEngine, ASizeChangeBetweenBlocksActsOnTheVeryNextFrame) {
  // The rings and the LFO depend only on the input, so an engine changed to Size 1 between
  // blocks must from its next frame on sound exactly like one at Size 1 all along.
  auto changed = makeEngine(44100.0f);
  auto fixed = makeEngine(44100.0f);
  auto kept = makeEngine(44100.0f);
  fixed->setSize(1.0f, 44100.0f);
  std::mt19937 rng(13);
  Block a(512), f(512), k(512);
  for (int block = 0; block < 30; ++block) {
    if (block == 20) {
      changed->setSize(1.0f, 44100.0f);
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(changed->getDelayLength(i), fixed->getDelayLength(i));
      }
    }
    a.fillNoise(rng);
    f.in[0] = k.in[0] = a.in[0];
    f.in[1] = k.in[1] = a.in[1];
    a.process(*changed);
    f.process(*fixed);
    k.process(*kept);
    if (block >= 20) {
      ASSERT_EQ(a.out[0], f.out[0]) << block;
      ASSERT_EQ(a.out[1], f.out[1]) << block;
      ASSERT_NE(a.out[0][0], k.out[0][0]) << "the first frame after the change already differs";
    } else {
      ASSERT_EQ(a.out[0], k.out[0]) << block;
    }
  }
}

/// An independent model of the processor, from the closed form
/// wet = 1/2 (sin 2 pi phi (y0 - y2) + cos 2 pi phi (y3 - y1)), each line read with the
/// textbook Catmull-Rom at its exact (double) fractional delay.
class ReferenceModel {
public:
  ReferenceModel(const double (&lengths)[4], float increment, double wetGain) : increment(increment), wetGain(wetGain) {
    for (int i = 0; i < 4; ++i) {
      this->lengths[i] = lengths[i];
    }
  }

  void frame(float left, float right, double& outLeft, double& outRight) {
    const double phi = advancePhase();
    const int64_t now = static_cast<int64_t>(history.size());
    double y[4];
    for (int k = 0; k < 4; ++k) {
      y[k] = delayed(now, lengths[k]);
    }
    history.push_back(static_cast<float>(static_cast<double>(left) + right));
    const double twoPiPhi = 2.0 * std::numbers::pi * phi;
    const double wet = 0.5 * (std::sin(twoPiPhi) * (y[0] - y[2]) + std::cos(twoPiPhi) * (y[3] - y[1]));
    outLeft = left + wet * wetGain;
    outRight = right - wet * wetGain;
  }

private:
  double advancePhase() {
    // The one place where single-precision accumulation is itself the behaviour: the phase is
    // kept in single precision, frame after frame.
    phase = static_cast<float>(static_cast<double>(phase) + increment);
    if (phase >= 1.0f) {
      phase = static_cast<float>(static_cast<double>(phase) - 1.0);
    }
    return phase;
  }

  double at(int64_t n) const { return n < 0 ? 0.0 : history[static_cast<size_t>(n)]; }

  // The value delay samples before frame `now`, between ages floor(d) + 1 and floor(d).
  double delayed(int64_t now, double d) const {
    const double whole = std::floor(d);
    const double t = 1.0 - (d - whole);
    const int64_t older = now - static_cast<int64_t>(whole) - 1;  // age floor(d) + 1, t = 0
    const double ym1 = at(older - 1), y0 = at(older), y1 = at(older + 1), y2 = at(older + 2);
    return 0.5 * (2.0 * y0 + (y1 - ym1) * t + (2.0 * ym1 - 5.0 * y0 + 4.0 * y1 - y2) * t * t +
                  (3.0 * y0 - 3.0 * y1 + y2 - ym1) * t * t * t);
  }

  double lengths[4];
  float increment;
  float phase = 0.0f;
  double wetGain;
  std::vector<float> history;
};

TEST(VastrelEngine, MatchesAnIndependentReferenceOfTheClosedForm) {
  const float rate = 44100.0f;
  auto e = makeEngine(rate);
  e->setDryWet(2.0f);  // wet gain 1, so the side signal is compared at full scale
  const double lengths[4] = {2866.49989, 3382.46973, 3991.31410, 4709.75043};
  ReferenceModel ref(lengths, 1.0307153e-05f, 1.0);

  // Smooth input, so the single-precision rounding of the read position (at most 2^-12 sample
  // here, where positions stay below 8192) moves the result by a few millionths only.
  Block b(128);
  int n = 0;
  double maxError = 0.0;
  double maxWet = 0.0;
  for (int k = 0; k < 64; ++k) {
    for (int i = 0; i < 128; ++i, ++n) {
      b.in[0][i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 440.0 * n / rate));
      b.in[1][i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 660.0 * n / rate + 1.0));
    }
    b.process(*e);
    for (int i = 0; i < 128; ++i) {
      const int frame = k * 128 + i;
      double refL, refR;
      ref.frame(b.in[0][i], b.in[1][i], refL, refR);
      // From 6000 on every line reads inside what has been written; before it, the taps of the
      // longer lines straddle the start of the history.
      if (frame >= 6000) {
        maxError = std::max(maxError, std::fabs(refL - b.out[0][i]));
        maxError = std::max(maxError, std::fabs(refR - b.out[1][i]));
        maxWet = std::max(maxWet, std::fabs(refL - b.in[0][i]));
      } else if (frame < 2865) {
        // The Hermite looks one sample ahead (y2 has age floor(d) - 1): before that, silence.
        ASSERT_EQ(b.out[0][i], b.in[0][i]) << "frame " << frame;
      }
    }
  }
  EXPECT_GT(maxWet, 0.05);
  EXPECT_LT(maxError, 2e-5);
}

/// The processor's steps written out one by one, on the reference's delay lines: used to pin
/// every single-precision rounding of the mix, which the closed form above cannot see.
class StepByStepModel {
public:
  explicit StepByStepModel(float increment) : increment(increment) {
    for (auto& l : lines) {
      l = std::make_unique<reference::ReferenceLine>();
      l->setup(100.0);
    }
  }
  void setLengths(const VastrelEngine& e) {
    for (int i = 0; i < 4; ++i) {
      lines[i]->setDelayLength(e.getDelayLength(i));
    }
  }
  void block(const float* in0, const float* in1, float* out0, float* out1, int n, bool on, float dryWet) {
    const float wetGain = on ? single(static_cast<double>(dryWet) * 0.5) : 0.0f;
    for (int i = 0; i < n; ++i) {
      const float m = single(static_cast<double>(in0[i]) + static_cast<double>(in1[i]));
      phase = single(static_cast<double>(phase) + static_cast<double>(increment));
      if (phase >= 1.0f) {
        phase = single(static_cast<double>(phase) - 1.0);
      }
      const float s =
          single(reference::referenceSine(static_cast<double>(single(static_cast<double>(phase) * 6.2831855f))));
      const float sw = single(static_cast<double>(s) * 0.5);
      const float c = single(
          reference::referenceSine(static_cast<double>(single((static_cast<double>(phase) + 0.25) * 6.2831855f))));
      const float cw = single(static_cast<double>(c) * 0.5);
      const float y0 = lines[0]->tick(m);
      float acc = single(static_cast<double>(y0) * static_cast<double>(sw));
      const float y1 = lines[1]->tick(m);
      acc = single(static_cast<double>(acc) - static_cast<double>(y1) * static_cast<double>(cw));
      const float y2 = lines[2]->tick(m);
      acc = single(static_cast<double>(acc) - static_cast<double>(y2) * static_cast<double>(sw));
      const float y3 = lines[3]->tick(m);
      const float wet = single(static_cast<double>(acc) + static_cast<double>(y3) * static_cast<double>(cw));
      out0[i] = single(static_cast<double>(in0[i]) + static_cast<double>(wet) * static_cast<double>(wetGain));
      out1[i] = single(static_cast<double>(in1[i]) - static_cast<double>(wet) * static_cast<double>(wetGain));
    }
  }

private:
  std::unique_ptr<reference::ReferenceLine> lines[4];
  float increment;
  float phase = 0.0f;
};

TEST(VastrelEngine, FollowsEveryRoundingStepOfTheMix) {
  // Bit for bit, across LFO wraps, Size and Dry/Wet changes and switching off and on.
  auto e = makeEngine(48000.0f);
  StepByStepModel model(e->getLfoIncrement());
  model.setLengths(*e);
  std::mt19937 rng(31);
  Block b(1000);
  std::vector<float> m0(1000), m1(1000);
  const int blocks = 2 * 105600 / 1000 + 10;  // a little over two LFO periods at 48 kHz
  for (int k = 0; k < blocks; ++k) {
    if (k % 37 == 5) {
      e->setSize(0.13f * static_cast<float>(k % 9), 48000.0f);
      model.setLengths(*e);
    }
    if (k % 23 == 7) {
      e->setDryWet(0.2f * static_cast<float>(k % 6));
    }
    if (k % 50 == 10) {
      e->setOn(!e->getOn());
    }
    b.fillNoise(rng);
    b.process(*e);
    model.block(b.in[0].data(), b.in[1].data(), m0.data(), m1.data(), 1000, e->getOn(), e->getDryWet());
    ASSERT_EQ(b.out[0], m0) << "block " << k;
    ASSERT_EQ(b.out[1], m1) << "block " << k;
  }
}

TEST(VastrelEngine, OneFrameByHand) {
  // An impulse in the mono sum at frame 0. Line 0 (2866.49989 samples) has it as y0 of its
  // Hermite at frame 2867, where the read position is 0.50011; the longer lines still read
  // zeros. That frame worked out by hand: the Hermite's coefficients from the four taps, the
  // cubic at the fraction, the sine weight, the mix and the gain:
  auto e = makeEngine(44100.0f);
  Block b(1);
  b.in[0][0] = 1.0f;
  b.in[1][0] = 0.0f;
  b.process(*e);
  b.in[0][0] = 0.0f;
  for (int n = 1; n < 2867; ++n) {
    b.process(*e);
    if (n < 2865) {  // from 2865 on the impulse is among line 0's taps (as y2, then y1)
      ASSERT_EQ(b.out[0][0], 0.0f) << n;
    }
  }
  ASSERT_EQ(e->getWriteIndex(), 2867);

  const double d0 = e->getDelayLength(0);
  const float t = single(2867.0 - d0);  // read position below 1: the fraction is the position
  // Taps ym1 = 0, y0 = 1, y1 = 0, y2 = 0: c1 = 0, c2 = -2.5, c3 = 1.5; Horner in double.
  const float y0 = single(((1.5 * t + -2.5) * t + 0.0) * t + 1.0);

  b.in[0][0] = 0.3f;  // with right = -left the frame adds nothing to the lines
  b.in[1][0] = -0.3f;
  b.process(*e);
  const double phase = e->getLfoPhase();
  ASSERT_NEAR(phase, 2868 * 1.0307153e-05, 1e-6);  // no wrap yet
  const float s = single(reference::referenceSine(single(phase * static_cast<double>(6.2831855f))));
  const float sw = single(s * 0.5);
  const float wet = single(static_cast<double>(y0) * sw);  // y1 = y2 = y3 = 0 leave acc alone
  const float gain = single(0.5 * 0.5);
  EXPECT_EQ(b.out[0][0], single(0.3f + static_cast<double>(wet) * gain));
  EXPECT_EQ(b.out[1][0], single(-0.3f - static_cast<double>(wet) * gain));
  EXPECT_NE(b.out[0][0], 0.3f);
}

// ---------------------------------------------------------------------------------------------
// The delay lines' read

// Size 0.00625 at 6432 Hz makes T exactly 2^-6 s, so line 0 is exactly 100.5 samples long and
// the others (118.59 samples and more) still read silence while line 0 plays an impulse back.
constexpr float kRateFor100_5 = 6432.0f;
constexpr float kSizeFor100_5 = 0.00625f;

class EngineImpulseAt100_5 : public ::testing::TestWithParam<int32_t> {};

// The Catmull-Rom kernel at t = 0.5 (-0.0625, 0.5625, 0.5625, -0.0625 at 99 .. 102 frames after
// the impulse) wherever in the history ring the impulse lies: near its start, where the read
// position wraps to the end, deep in the ring, right before the wrap so the neighbours straddle
// it, and after a whole turn of the ring. With Dry/Wet 2 the wet gain is 1 and, with the other
// lines silent, the left output is line 0's read times the LFO's sine weight of its frame.
TEST_P(EngineImpulseAt100_5, GivesTheHalfSampleKernel) {
  const int32_t position = GetParam();
  auto e = makeEngine(kRateFor100_5);
  e->setSize(kSizeFor100_5, kRateFor100_5);
  e->setDryWet(2.0f);
  ASSERT_EQ(e->getDelayLength(0), 100.5);
  ASSERT_GT(e->getDelayLength(1), 103.0);

  Block silence(4096);
  for (int32_t done = 0; done < position;) {
    const int32_t n = std::min<int32_t>(silence.frames, position - done);
    silence.process(*e, n);
    done += n;
  }
  ASSERT_EQ(e->getWriteIndex(), position & (kRingLength - 1));

  Block b(1);
  int heard = 0;
  // Line 1 (118.59 samples) reaches the impulse with its newest neighbour 117 frames after it.
  for (int k = 0; k < 117; ++k) {
    b.in[0][0] = k == 0 ? 1.0f : 0.0f;
    b.process(*e);
    if (k == 0) continue;  // the dry impulse itself
    const float y0 = (k == 99 || k == 102) ? -0.0625f : (k == 100 || k == 101) ? 0.5625f : 0.0f;
    const double phase = e->getLfoPhase();
    const float s = single(reference::referenceSine(single(phase * static_cast<double>(6.2831855f))));
    const float sw = single(s * 0.5);
    ASSERT_EQ(b.out[0][0], single(static_cast<double>(y0) * sw)) << "impulse at " << position << ", " << k << " after";
    heard += b.out[0][0] != 0.0f;
  }
  EXPECT_EQ(heard, 4);
}

INSTANTIATE_TEST_SUITE_P(RingPositions, EngineImpulseAt100_5,
                         ::testing::Values(0, 30, 101, 1000, 262143, 524288, 600000, kRingLength - 150,
                                           kRingLength - 101, kRingLength - 100, kRingLength - 50, kRingLength - 1,
                                           kRingLength + 12345));

struct ClampCase {
  const char* name;
  double length;
  double clamped;
};

class ClampLength : public ::testing::TestWithParam<ClampCase> {};

TEST_P(ClampLength, BringsTheLengthIntoTheStoredHistory) {
  const ClampCase& c = GetParam();
  EXPECT_EQ(clampLength(c.length), c.clamped) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Lengths, ClampLength,
                         ::testing::Values(ClampCase{"nan", std::numeric_limits<double>::quiet_NaN(), kMinDelay},
                                           ClampCase{"minus_inf", -std::numeric_limits<double>::infinity(), kMinDelay},
                                           ClampCase{"negative", -5.0, kMinDelay}, ClampCase{"zero", 0.0, kMinDelay},
                                           ClampCase{"just_below_min", std::nextafter(kMinDelay, 0.0), kMinDelay},
                                           ClampCase{"min", kMinDelay, kMinDelay}, ClampCase{"fraction", 100.3, 100.3},
                                           ClampCase{"max", kMaxDelay, kMaxDelay},
                                           ClampCase{"just_above_max", std::nextafter(kMaxDelay, 2e6), kMaxDelay},
                                           ClampCase{"ring_length", static_cast<double>(kRingLength), kMaxDelay},
                                           ClampCase{"plus_inf", std::numeric_limits<double>::infinity(), kMaxDelay}),
                         [](const ::testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Bad input from a host

TEST(VastrelEngine, NaNRateThenAValidSuspendGivesFiniteOutput) {
  auto e = makeEngine(kNaNf);
  EXPECT_EQ(e->getEffectiveRate(), 44100.0f);
  EXPECT_TRUE(std::isnan(e->getDelayLength(0)));  // stored as computed; the tick clamps it
  std::mt19937 rng(17);
  Block b(512);
  for (int k = 0; k < 4; ++k) {
    b.fillNoise(rng);
    b.process(*e);
    for (int i = 0; i < 512; ++i) {
      ASSERT_TRUE(std::isfinite(b.out[0][i]) && std::isfinite(b.out[1][i])) << k << ":" << i;
    }
  }
  e->suspend(48000.0f);
  e->setSize(0.5f, 48000.0f);
  EXPECT_EQ(e->getEffectiveRate(), 48000.0f);
  EXPECT_TRUE(std::isfinite(e->getDelayLength(3)));
  for (int k = 0; k < 16; ++k) {
    b.fillNoise(rng);
    b.process(*e);
    for (int i = 0; i < 512; ++i) {
      ASSERT_TRUE(std::isfinite(b.out[0][i]) && std::isfinite(b.out[1][i])) << k << ":" << i;
    }
  }
  EXPECT_TRUE(std::isfinite(e->getLfoPhase()));
  EXPECT_GT(e->getLfoPhase(), 0.0f);
}

struct BadInputCase {
  float rate;
  float size;
};

class BadHostInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadHostInput, ProcessesWithoutLeavingTheRingsAndStaysFinite) {
  const BadInputCase& c = GetParam();
  auto e = makeEngine(c.rate);
  e->setSize(c.size, c.rate);
  std::mt19937 rng(19);
  Block b(512);
  for (int k = 0; k < 6; ++k) {
    if (k == 3) {
      e->suspend(c.rate);
    }
    b.fillNoise(rng);
    b.process(*e);
    for (int i = 0; i < 512; ++i) {
      ASSERT_TRUE(std::isfinite(b.out[0][i])) << "rate " << c.rate << " size " << c.size << " frame " << i;
      ASSERT_TRUE(std::isfinite(b.out[1][i])) << "rate " << c.rate << " size " << c.size << " frame " << i;
      // Inputs within +-1 and lines that read only what was stored keep the wet signal small.
      ASSERT_LT(std::fabs(b.out[0][i]), 8.0f);
    }
  }
  EXPECT_EQ(e->getWriteIndex(), 6 * 512);
  const float phase = e->getLfoPhase();
  EXPECT_TRUE(phase >= 0.0f && phase < 1.0f) << phase;
}

std::vector<BadInputCase> badInputCases() {
  std::vector<BadInputCase> cases;
  const float rates[] = {0.0f, -1.0f, kNaNf, 1e7f, kInff, -kInff, 44100.0f};
  const float sizes[] = {kNaNf, kInff, -kInff, 1e30f, -5.0f, -0.15f, 0.5f, 1.0f};
  for (float r : rates) {
    for (float s : sizes) {
      cases.push_back({r, s});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(RatesAndSizes, BadHostInput, ::testing::ValuesIn(badInputCases()));

TEST(VastrelEngine, ParametersFromAnotherThreadWhileProcessing) {
  // The host may automate from any thread while the audio thread runs; under ThreadSanitizer
  // this shows that the shared scalars are the only thing the two touch.
  auto e = makeEngine(44100.0f);
  std::atomic<bool> stop{false};
  std::thread automation([&] {
    int k = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      e->setSize(static_cast<float>(k % 11) * 0.1f, 44100.0f);
      e->setDryWet(static_cast<float>(k % 5) * 0.25f);
      e->setOn(k % 3 != 0);
      (void)e->getSize();
      ++k;
    }
  });
  std::mt19937 rng(37);
  Block b(256);
  bool finite = true;
  for (int k = 0; k < 400; ++k) {
    b.fillNoise(rng);
    b.process(*e);
    for (int i = 0; i < 256; ++i) {
      finite = finite && std::isfinite(b.out[0][i]) && std::isfinite(b.out[1][i]);
    }
  }
  stop.store(true, std::memory_order_relaxed);
  automation.join();
  EXPECT_TRUE(finite);
}

// ---------------------------------------------------------------------------------------------
// Memory

TEST(VastrelEngine, TheAudioPathAndTheSettersAllocateNothing) {
  auto e = makeEngine(44100.0f);
  Block b(4096);
  std::mt19937 rng(23);
  b.fillNoise(rng);
  float* inputs[2] = {b.in[0].data(), b.in[1].data()};
  float* outputs[2] = {b.out[0].data(), b.out[1].data()};

  const int64_t before = alloc::allocations();
  for (int k = 0; k < 8; ++k) {
    e->processReplacing(inputs, outputs, 4096);
    e->setSize(0.1f * k, 44100.0f);
    e->setDryWet(0.125f * k);
    e->setOn(k % 2 == 0);
    e->processReplacing(inputs, outputs, 17);
    e->processReplacing(inputs, outputs, 0);
    e->updateDelayTimes(48000.0f);
    e->suspend(96000.0f);
    (void)e->getOn();
    (void)e->getSize();
    (void)e->getDryWet();
    (void)e->getDelayLength(k % 4);
  }
  const int64_t after = alloc::allocations();
  EXPECT_EQ(after - before, 0);
}

TEST(VastrelEngine, ConstructionTakesTheHistoryRingAndThreePlanesAndDestructionGivesThemBack) {
  const int64_t live = alloc::liveLargeBlocks();
  {
    VastrelEngine e(44100.0f);
    EXPECT_EQ(alloc::liveLargeBlocks(), live + 4);
  }
  EXPECT_EQ(alloc::liveLargeBlocks(), live);
}

TEST(VastrelEngine, TakesTheRingsAndAtMost64KiBBesides) {
  // The history ring and the three coefficient planes are the engine's memory; the block
  // kernels' scratch, the mirrored cells and the rest must stay small beside them.
  const std::size_t rings = 4 * sizeof(float) * static_cast<std::size_t>(kRingLength);
  const std::size_t total = sizeof(VastrelEngine) + 4 * sizeof(RingCells);
  EXPECT_LE(total - rings, std::size_t{64} * 1024) << "bytes besides the rings: " << total - rings;
}

class FailingRing : public ::testing::TestWithParam<int> {};

TEST_P(FailingRing, ReleasesTheRingsAlreadyMadeAndPassesTheErrorOn) {
  const int64_t live = alloc::liveLargeBlocks();
  alloc::failLargeAllocationAfter(GetParam());
  bool threw = false;
  try {
    VastrelEngine e(44100.0f);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  alloc::failLargeAllocationAfter(-1);
  EXPECT_TRUE(threw) << "ring " << GetParam();
  EXPECT_EQ(alloc::liveLargeBlocks(), live) << "ring " << GetParam();
}

// The history ring, then the planes of c1, c2 and c3.
INSTANTIATE_TEST_SUITE_P(Rings, FailingRing, ::testing::Values(0, 1, 2, 3));

}  // namespace
