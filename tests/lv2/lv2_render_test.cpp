// The LV2 build sounds like the VST build: the same noise, the same parameter values set
// between the same blocks, rendered through lilv with in-place buffers and through Vastrel.so's
// entry point with separate ones, gives the same bits, at the rates and block sizes hosts use.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "identity/identity.h"
#include "lv2/ports.h"
#include "tests/lv2/lilv_host.h"
#include "tests/support/harness/recording_host.h"
#include "tests/support/signals.h"

namespace {

using vastrel::test::lv2::Instance;
using vastrel::test::support::firstDifference;
using vastrel::test::support::noise;
using vastrel::test::support::RenderCase;
namespace harness = vastrel::test::harness;

/// The VST build's Vastrel.so, loaded once, for what the two front ends must agree on.
harness::PluginModule& vstModule() {
  static harness::PluginModule module(VASTREL_PLUGIN_PATH);
  return module;
}
namespace ports = vastrel::lv2;

/// on/off, Size, Dry/Wet, as one block sees them.
using Controls = std::array<float, 3>;

struct Rendering {
  std::vector<float> left;
  std::vector<float> right;
};

/// The values for the block that starts at `frame`: a new set every `stretch` frames, among
/// them a switch off and back on, Size at both ends and a repeat of the same values.
Controls controlsAt(std::size_t frame, std::size_t stretch, const std::vector<Controls>& schedule) {
  return schedule[(frame / stretch) % schedule.size()];
}

const std::vector<Controls> kHostSchedule = {
    {1.0f, 0.5f, 0.5f}, {1.0f, 0.0f, 1.0f},  {1.0f, 1.0f, 0.3f},        {0.0f, 0.8f, 0.7f},
    {0.0f, 0.8f, 0.7f}, {1.0f, 0.25f, 0.9f}, {1.0f, 0.6180339f, 0.05f}, {1.0f, 0.999f, 1.0f},
};

/// Runs a started effect block by block; `beforeBlock` gets the first frame of each block.
Rendering processVst(harness::Effect& effect, std::uint32_t block, const std::vector<float>& left,
                     const std::vector<float>& right, const std::function<void(std::size_t)>& beforeBlock) {
  Rendering out{std::vector<float>(left.size()), std::vector<float>(left.size())};
  if (!effect) return out;
  std::vector<float> inL(block), inR(block), outL(block), outR(block);
  for (std::size_t frame = 0; frame < left.size(); frame += block) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, left.size() - frame));
    beforeBlock(frame);
    std::memcpy(inL.data(), &left[frame], n * sizeof(float));
    std::memcpy(inR.data(), &right[frame], n * sizeof(float));
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    effect.process(inputs, outputs, static_cast<vst::VstInt32>(n));
    std::memcpy(&out.left[frame], outL.data(), n * sizeof(float));
    std::memcpy(&out.right[frame], outR.data(), n * sizeof(float));
  }
  return out;
}

/// Started as hosts start an effect, with the parameter values of the schedule set before each
/// block.
Rendering renderVst(float rate, std::uint32_t block, const std::vector<float>& left, const std::vector<float>& right,
                    std::size_t stretch, const std::vector<Controls>& schedule) {
  harness::Host host;
  harness::Effect effect(host, vstModule().entry());
  if (effect) effect.startAsHost(rate, block);
  return processVst(effect, block, left, right, [&](std::size_t frame) {
    const Controls values = controlsAt(frame, stretch, schedule);
    for (int index = 0; index < 3; ++index) effect.setParameter(index, values[index]);
  });
}

/// Through lilv: each channel's input and output port share one buffer, as hosts that process
/// in place connect them.
Rendering renderLv2(double rate, std::uint32_t block, const std::vector<float>& left, const std::vector<float>& right,
                    std::size_t stretch, const std::vector<Controls>& schedule) {
  Rendering out{std::vector<float>(left.size()), std::vector<float>(left.size())};
  Instance instance(rate);
  if (!instance) return out;
  Controls controls{};
  std::vector<float> bufferL(block), bufferR(block);
  for (std::uint32_t index = 0; index < 3; ++index) instance.connect(index, &controls[index]);
  instance.connect(ports::kPortInLeft, bufferL.data());
  instance.connect(ports::kPortOutLeft, bufferL.data());
  instance.connect(ports::kPortInRight, bufferR.data());
  instance.connect(ports::kPortOutRight, bufferR.data());
  instance.activate();
  for (std::size_t frame = 0; frame < left.size(); frame += block) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, left.size() - frame));
    controls = controlsAt(frame, stretch, schedule);
    std::memcpy(bufferL.data(), &left[frame], n * sizeof(float));
    std::memcpy(bufferR.data(), &right[frame], n * sizeof(float));
    instance.run(n);
    std::memcpy(&out.left[frame], bufferL.data(), n * sizeof(float));
    std::memcpy(&out.right[frame], bufferR.data(), n * sizeof(float));
  }
  instance.deactivate();
  return out;
}

class Lv2Render : public ::testing::TestWithParam<RenderCase> {};

TEST_P(Lv2Render, IsBitIdenticalToTheVstBuild) {
  const RenderCase c = GetParam();
  ASSERT_NE(vastrel::test::lv2::World::shared().plugin(), nullptr);
  // Two seconds: the longest line (189 ms) fills many times over and the LFO turns most of a
  // cycle; a new set of values roughly every 0.15 s, always on a block boundary.
  const std::size_t frames = static_cast<std::size_t>(2.0 * c.rate);
  const std::size_t stretch = ((static_cast<std::size_t>(0.15 * c.rate) + c.block - 1) / c.block) * c.block;
  const std::vector<float> left = noise(frames, 0x1234567u);
  const std::vector<float> right = noise(frames, 0x89abcdeu);

  const Rendering vst = renderVst(static_cast<float>(c.rate), c.block, left, right, stretch, kHostSchedule);
  const Rendering lv2 = renderLv2(c.rate, c.block, left, right, stretch, kHostSchedule);
  EXPECT_EQ(firstDifference(vst.left, lv2.left), -1);
  EXPECT_EQ(firstDifference(vst.right, lv2.right), -1);
  // Not two silent or two dry renderings that agree for no reason: the side signal is there.
  EXPECT_NE(firstDifference(vst.left, left), -1);
  EXPECT_NE(firstDifference(lv2.right, right), -1);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, Lv2Render,
                         ::testing::Values(RenderCase{44100, 1}, RenderCase{44100, 64}, RenderCase{44100, 4096},
                                           RenderCase{48000, 1}, RenderCase{48000, 64}, RenderCase{48000, 4096},
                                           RenderCase{22050, 1}, RenderCase{22050, 64}, RenderCase{22050, 4096}),
                         [](const ::testing::TestParamInfo<RenderCase>& info) {
                           return std::to_string(static_cast<int>(info.param.rate)) + "Hz_block" +
                                  std::to_string(info.param.block);
                         });

/// What a VST host does to the effect between effOpen and the first block.
enum class VstStart {
  /// The rate set, then resumed: the effect still plays as at 44.1 kHz.
  kRateThenResume,
  /// The rate set, suspended and resumed: the LFO follows the rate, the delays do not yet.
  kRateThenSuspend,
  /// As above, then a Size change: the delays follow too.
  kRateSuspendSize,
  /// As above with a program change instead of the Size change.
  kRateSuspendProgram,
};

struct RateRuleCase {
  const char* what;
  float rate;
  VstStart start;
  /// Whether the VST build then renders the LV2 build's bits at the same rate.
  bool sameAsLv2;
  /// Whether it renders those of the LV2 build at 44.1 kHz.
  bool sameAsLv2At44100;
};

TEST(Lv2RateRule, TheBuildsSoundTheSameOnceTheVstHostHasAppliedItsRate) {
  // The README's rule for when the two builds sound the same: always at 44.1 kHz, and at any
  // other rate once the VST host has suspended the effect after setting the rate and then
  // changed Size or the program. The LV2 build takes its rate at instantiation.
  ASSERT_NE(vastrel::test::lv2::World::shared().plugin(), nullptr);
  constexpr float kSize = 0.8f;
  const RateRuleCase cases[] = {
      {"44.1 kHz, the rate set and resumed only", 44100.0f, VstStart::kRateThenResume, true, true},
      {"48 kHz, the rate set and resumed only", 48000.0f, VstStart::kRateThenResume, false, true},
      {"48 kHz, suspended after the rate", 48000.0f, VstStart::kRateThenSuspend, false, false},
      {"48 kHz, suspended and Size changed", 48000.0f, VstStart::kRateSuspendSize, true, false},
      {"48 kHz, suspended and the program changed", 48000.0f, VstStart::kRateSuspendProgram, true, false},
      {"96 kHz, suspended and Size changed", 96000.0f, VstStart::kRateSuspendSize, true, false},
  };
  constexpr std::uint32_t kBlock = 512;
  for (const RateRuleCase& c : cases) {
    SCOPED_TRACE(c.what);
    // One second: the longest line fills five times over and the LFO has turned far enough
    // for a step of another rate to show.
    const auto frames = static_cast<std::size_t>(c.rate);
    const std::vector<float> left = noise(frames, 0x2468aceu);
    const std::vector<float> right = noise(frames, 0x13579bdu);

    harness::Host host;
    harness::Effect effect(host, vstModule().entry());
    ASSERT_TRUE(effect.valid());
    effect.dispatch(vst::effOpen);
    effect.dispatch(vst::effSetSampleRate, 0, 0, nullptr, c.rate);
    effect.dispatch(vst::effSetBlockSize, 0, kBlock);
    if (c.start != VstStart::kRateThenResume) effect.dispatch(vst::effMainsChanged, 0, 0);
    if (c.start == VstStart::kRateSuspendSize) effect.setParameter(vastrel::kParamSize, kSize);
    if (c.start == VstStart::kRateSuspendProgram) effect.setProgram(0);
    effect.dispatch(vst::effMainsChanged, 0, 1);
    const Rendering vst = processVst(effect, kBlock, left, right, [](std::size_t) {});

    const float size = c.start == VstStart::kRateSuspendSize ? kSize : 0.5f;
    const std::vector<Controls> held = {{1.0f, size, 0.5f}};
    const Rendering lv2 = renderLv2(c.rate, kBlock, left, right, frames, held);
    const Rendering lv2At44100 = renderLv2(44100.0, kBlock, left, right, frames, held);
    const long long fromLv2 = firstDifference(vst.left, lv2.left);
    const long long fromLv2At44100 = firstDifference(vst.left, lv2At44100.left);
    EXPECT_EQ(fromLv2 == -1, c.sameAsLv2) << "first different frame: " << fromLv2;
    EXPECT_EQ(firstDifference(vst.right, lv2.right) == -1, c.sameAsLv2);
    EXPECT_EQ(fromLv2At44100 == -1, c.sameAsLv2At44100) << "first different frame: " << fromLv2At44100;
    EXPECT_NE(firstDifference(vst.left, left), -1) << "the effect passed its input through";
    std::printf("%s: first frame unlike the LV2 build %lld, unlike it at 44.1 kHz %lld\n", c.what, fromLv2,
                fromLv2At44100);
  }
}

TEST(Lv2HostileValues, ControlValuesOutsideTheRangeActAsInTheVstBuild) {
  // Hosts clamp to the declared range, but nothing has to: NaN, infinities, negative and huge
  // values reach the engine exactly as the VST build's setParameter passes them on.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<Controls> schedule = {
      {1.0f, -3.0f, 2.0f}, {nan, nan, 0.5f},  {-1.0f, 1e30f, -1.0f}, {0.3f, inf, 0.5f},
      {-0.0f, 0.5f, 0.5f}, {1.0f, -inf, nan}, {1.0f, 0.5f, 1e6f},    {1.0f, 0.5f, 0.5f},
  };
  const double rate = 44100;
  const std::uint32_t block = 256;
  const std::size_t frames = 44100;
  const std::vector<float> left = noise(frames, 7u);
  const std::vector<float> right = noise(frames, 11u);
  const std::size_t stretch = 16 * block;
  const Rendering vst = renderVst(static_cast<float>(rate), block, left, right, stretch, schedule);
  const Rendering lv2 = renderLv2(rate, block, left, right, stretch, schedule);
  EXPECT_EQ(firstDifference(vst.left, lv2.left), -1);
  EXPECT_EQ(firstDifference(vst.right, lv2.right), -1);
}

TEST(Lv2HostileValues, RatesNoInstanceCanRunAtAreRefused) {
  ASSERT_NE(vastrel::test::lv2::World::shared().plugin(), nullptr);
  const double refused[] = {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity(), 1e300};
  for (double rate : refused) {
    SCOPED_TRACE(rate);
    EXPECT_FALSE(Instance(rate));
  }
  // Odd but real rates work: the delays clamp to what the ring holds, the output stays finite.
  for (double rate : {1.0, 8000.0, 43999.0, 44000.0, 96000.0, 768000.0, 1e7}) {
    SCOPED_TRACE(rate);
    Instance instance(rate);
    ASSERT_TRUE(instance);
    Controls controls = {1.0f, 1.0f, 1.0f};
    std::vector<float> l = noise(4096, 3u), r = noise(4096, 5u);
    for (std::uint32_t index = 0; index < 3; ++index) instance.connect(index, &controls[index]);
    instance.connect(ports::kPortInLeft, l.data());
    instance.connect(ports::kPortOutLeft, l.data());
    instance.connect(ports::kPortInRight, r.data());
    instance.connect(ports::kPortOutRight, r.data());
    instance.activate();
    for (int round = 0; round < 4; ++round) instance.run(4096);
    instance.deactivate();
    for (std::size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
  }
}

TEST(Lv2HostileValues, TheEntryPointNamesOnePluginAndItsCallbacksSurviveANullHandle) {
  void* module = dlopen(VASTREL_LV2_DSP_BINARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
  ASSERT_NE(entry, nullptr);
  const LV2_Descriptor* descriptor = entry(0);
  ASSERT_NE(descriptor, nullptr);
  EXPECT_STREQ(descriptor->URI, vastrel::kPluginUri);
  EXPECT_EQ(entry(1), nullptr);
  EXPECT_EQ(entry(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(descriptor->extension_data("http://lv2plug.in/ns/ext/state#interface"), nullptr);
  // A host that lost its handle: every callback returns without touching anything.
  float sample = 0.25f;
  descriptor->connect_port(nullptr, ports::kPortInLeft, &sample);
  descriptor->activate(nullptr);
  descriptor->run(nullptr, 64);
  descriptor->deactivate(nullptr);
  descriptor->cleanup(nullptr);
  EXPECT_EQ(sample, 0.25f);
  // Two instances at once share nothing: each renders as if alone.
  LV2_Handle first = descriptor->instantiate(descriptor, 48000.0, VASTREL_LV2_BUNDLE "/", nullptr);
  LV2_Handle second = descriptor->instantiate(descriptor, 48000.0, VASTREL_LV2_BUNDLE "/", nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  Controls controls = {1.0f, 0.3f, 1.0f};
  std::vector<float> a = noise(8192, 9u), b = a, c = a, d = a;
  for (LV2_Handle h : {first, second})
    for (std::uint32_t index = 0; index < 3; ++index) descriptor->connect_port(h, index, &controls[index]);
  descriptor->connect_port(first, ports::kPortInLeft, a.data());
  descriptor->connect_port(first, ports::kPortOutLeft, a.data());
  descriptor->connect_port(first, ports::kPortInRight, b.data());
  descriptor->connect_port(first, ports::kPortOutRight, b.data());
  descriptor->connect_port(second, ports::kPortInLeft, c.data());
  descriptor->connect_port(second, ports::kPortOutLeft, c.data());
  descriptor->connect_port(second, ports::kPortInRight, d.data());
  descriptor->connect_port(second, ports::kPortOutRight, d.data());
  descriptor->activate(first);
  descriptor->activate(second);
  descriptor->run(first, 8192);
  descriptor->run(second, 4096);  // the same frames in two blocks
  descriptor->connect_port(second, ports::kPortInLeft, c.data() + 4096);
  descriptor->connect_port(second, ports::kPortOutLeft, c.data() + 4096);
  descriptor->connect_port(second, ports::kPortInRight, d.data() + 4096);
  descriptor->connect_port(second, ports::kPortOutRight, d.data() + 4096);
  descriptor->run(second, 4096);
  EXPECT_EQ(firstDifference(a, c), -1);
  EXPECT_EQ(firstDifference(b, d), -1);
  EXPECT_NE(firstDifference(a, noise(8192, 9u)), -1) << "nothing was processed";
  descriptor->deactivate(first);
  descriptor->deactivate(second);
  descriptor->cleanup(first);
  descriptor->cleanup(second);
  dlclose(module);
}

}  // namespace
