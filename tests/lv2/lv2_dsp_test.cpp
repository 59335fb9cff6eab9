// The instance behind the C callbacks, without a host in between: what it does with ports a
// host got wrong, and that a block costs no allocation.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "lv2/vastrel_lv2.h"
#include "tests/support/alloc_counter.h"

namespace {

using vastrel::lv2::VastrelLv2;
namespace ports = vastrel::lv2;

constexpr std::uint32_t kGuardBits = 0x7FA5A5A5u;  // a quiet NaN no arithmetic produces

struct RateCase {
  double hostRate;
  bool accepted;
  float engineRate;
};

TEST(Lv2Instance, TakesEveryRateAFloatHoldsAndNoOther) {
  const RateCase cases[] = {
      {44100.0, true, 44100.0f},
      {22050.0, true, 22050.0f},
      {1.0, true, 1.0f},
      {44100.4, true, 44100.4f},  // rounded to single, as the VST build is handed its rate
      {1e-300, false, 0.0f},      // positive, but a float makes it zero
      {0.0, false, 0.0f},
      {-48000.0, false, 0.0f},
      {std::numeric_limits<double>::quiet_NaN(), false, 0.0f},
      {std::numeric_limits<double>::infinity(), false, 0.0f},
      {1e39, false, 0.0f},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.hostRate);
    float rate = -1.0f;
    EXPECT_EQ(VastrelLv2::toEngineRate(c.hostRate, &rate), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(rate, c.engineRate);
    }
  }
}

TEST(Lv2Instance, BlocksWithChangingControlsAllocateNothing) {
  VastrelLv2 instance(48000.0f);
  std::array<float, 3> controls = {1.0f, 0.5f, 0.5f};
  std::vector<float> left(512, 0.25f), right(512, -0.125f);
  for (std::uint32_t index = 0; index < 3; ++index) instance.connectPort(index, &controls[index]);
  instance.connectPort(ports::kPortInLeft, left.data());
  instance.connectPort(ports::kPortOutLeft, left.data());
  instance.connectPort(ports::kPortInRight, right.data());
  instance.connectPort(ports::kPortOutRight, right.data());
  instance.activate();

  const std::int64_t before = vastrel::test::alloc::allocations();
  for (int block = 0; block < 64; ++block) {
    controls = {static_cast<float>(block % 2), static_cast<float>(block % 7) / 6.0f,
                static_cast<float>(block % 5) / 4.0f};
    instance.run(static_cast<std::uint32_t>(1 + block * 7));
  }
  EXPECT_EQ(vastrel::test::alloc::allocations(), before);
  // The controls reach the engine in the block that sees them.
  controls = {0.0f, 0.3f, 0.75f};
  instance.run(16);
  EXPECT_FALSE(instance.getEngine().getOn());
  EXPECT_EQ(instance.getEngine().getSize(), 0.3f);
  EXPECT_EQ(instance.getEngine().getDryWet(), 0.75f);
  instance.deactivate();
}

TEST(Lv2Instance, ABlockWithAnAudioPortMissingWritesNothing) {
  // For each audio port in turn, the one a host forgot: the others are connected and must stay
  // as they were, while the controls still apply.
  for (std::uint32_t missing = ports::kPortInLeft; missing <= ports::kPortOutRight; ++missing) {
    SCOPED_TRACE(missing);
    VastrelLv2 instance(44100.0f);
    std::array<float, 3> controls = {1.0f, 0.1f, 0.9f};
    std::vector<std::vector<float>> audio(4, std::vector<float>(64, std::bit_cast<float>(kGuardBits)));
    for (std::uint32_t index = 0; index < 3; ++index) instance.connectPort(index, &controls[index]);
    for (std::uint32_t port = ports::kPortInLeft; port <= ports::kPortOutRight; ++port)
      if (port != missing) instance.connectPort(port, audio[port - ports::kPortInLeft].data());
    instance.run(64);
    for (const auto& channel : audio)
      for (float sample : channel) ASSERT_EQ(std::bit_cast<std::uint32_t>(sample), kGuardBits);
    EXPECT_EQ(instance.getEngine().getSize(), 0.1f);
    EXPECT_EQ(instance.getEngine().getDryWet(), 0.9f);
  }
}

TEST(Lv2Instance, PortsItDoesNotHaveAndUnconnectedControlsAreIgnored) {
  VastrelLv2 instance(44100.0f);
  float stray = 0.0f;
  for (std::uint32_t port : {static_cast<std::uint32_t>(ports::kNumPorts), 99u, 0xFFFFFFFFu})
    instance.connectPort(port, &stray);
  std::vector<float> left(32, 0.5f), right(32, 0.5f);
  instance.connectPort(ports::kPortInLeft, left.data());
  instance.connectPort(ports::kPortOutLeft, left.data());
  instance.connectPort(ports::kPortInRight, right.data());
  instance.connectPort(ports::kPortOutRight, right.data());
  // No control connected: the engine keeps the values it was built with.
  instance.run(32);
  EXPECT_TRUE(instance.getEngine().getOn());
  EXPECT_EQ(instance.getEngine().getSize(), 0.5f);
  EXPECT_EQ(instance.getEngine().getDryWet(), 0.5f);
  for (float sample : left) ASSERT_TRUE(std::isfinite(sample));
  // A block of no frames applies the controls and touches no sample.
  float size = 0.75f;
  instance.connectPort(ports::kPortSize, &size);
  const std::vector<float> before = left;
  instance.run(0);
  EXPECT_EQ(instance.getEngine().getSize(), 0.75f);
  EXPECT_EQ(left, before);
}

}  // namespace
