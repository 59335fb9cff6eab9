// The module's front door: the exported entry point, the version handshake and the descriptor a
// host finds before it sends any request.
#include <cmath>
#include <cstring>
#include <limits>

#include "tests/host/host_test_support.h"

namespace vastrel::test::harness {
namespace {

using namespace vst;

// Looks both names up in the loaded module and compares the addresses. The null checks are fatal
// because two missing exports would otherwise compare equal. The address check then rules out an
// export that leads into some other module.
TEST(Entry, BothExportedNamesAreTheSameFunctionInsideThePlugIn) {
  ASSERT_TRUE(moduleLoaded());
  const PluginModule& module = sharedModule();
  void* const pluginMain = module.symbol("VSTPluginMain");
  void* const legacyMain = module.symbol("main");
  ASSERT_NE(pluginMain, nullptr) << "VSTPluginMain is not exported";
  ASSERT_NE(legacyMain, nullptr) << "main is not exported";
  EXPECT_EQ(pluginMain, legacyMain);
  EXPECT_TRUE(module.containsAddress(pluginMain)) << "VSTPluginMain resolves outside the plug-in";
}

TEST(Entry, VersionHandshakeDecidesWhetherAnEffectIsMade) {
  ASSERT_TRUE(moduleLoaded());
  struct Case {
    VstIntPtr versionAnswer;
    bool created;
  };
  // Old hosts answer small numbers or 0 (too old to answer at all); only 0 is refused.
  const Case cases[] = {{kVstVersion, true}, {2, true}, {1, true}, {0, false}};
  // Each answer is tried through both names, with a new Host per case so that the log starts empty
  // and holds only what this creation caused.
  for (const char* entryName : {"VSTPluginMain", "main"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << entryName << ", host answers " << c.versionAnswer);
      Host host(c.versionAnswer);
      Effect effect(host, sharedEntry(entryName));
      EXPECT_EQ(static_cast<bool>(effect), c.created);

      // Taken while the effect is still alive, so nothing it might report on closing can be
      // counted as part of its construction.
      const auto calls = host.log();
      // Fatal, since the checks below read the first entry.
      ASSERT_FALSE(calls.empty()) << "the entry point did not ask the host for its version";
      EXPECT_EQ(calls[0].opcode, audioMasterVersion);
      // The version is asked before the host has received any effect, so the call has none to
      // name.
      EXPECT_EQ(calls[0].effect, nullptr);
      EXPECT_EQ(calls[0].index, 0);
      EXPECT_EQ(calls[0].value, 0);
      EXPECT_EQ(calls[0].ptr, nullptr);
      EXPECT_EQ(calls[0].opt, 0.0f);
      // Construction itself has nothing to tell the host.
      EXPECT_EQ(calls.size(), 1u);
    }
  }
}

TEST(Entry, DescriptorIsCompleteWhenTheEntryReturns) {
  ASSERT_TRUE(moduleLoaded());
  for (const char* entryName : {"VSTPluginMain", "main"}) {
    SCOPED_TRACE(entryName);
    Host host;
    Effect effect(host, sharedEntry(entryName));
    ASSERT_TRUE(effect);
    // The fields are read straight from the structure before any request is dispatched, so
    // whatever they hold was set by the entry point itself.
    const AEffect& e = *effect.get();
    EXPECT_EQ(e.magic, fourCharCode('V', 's', 't', 'P'));
    // Compared as a whole: an additional flag fails here just as a missing one does.
    EXPECT_EQ(e.flags, effFlagsHasEditor | effFlagsCanReplacing);
    EXPECT_EQ(e.uniqueID, kUniqueId);
    EXPECT_EQ(e.numPrograms, kNumPrograms);
    EXPECT_EQ(e.numParams, kNumParams);
    EXPECT_EQ(e.numInputs, 2);
    EXPECT_EQ(e.numOutputs, 2);
    EXPECT_EQ(e.initialDelay, 0);
    EXPECT_EQ(e.ioRatio, 1.0f);
    EXPECT_EQ(e.version, 1);
    EXPECT_EQ(e.user, nullptr);
    EXPECT_NE(e.object, nullptr);
    EXPECT_NE(e.dispatcher, nullptr);
    EXPECT_NE(e.setParameter, nullptr);
    EXPECT_NE(e.getParameter, nullptr);
    EXPECT_NE(e.processReplacing, nullptr);
    EXPECT_EQ(e.resvd1, 0);
    EXPECT_EQ(e.resvd2, 0);
    EXPECT_EQ(e.realQualities, 0);
    EXPECT_EQ(e.offQualities, 0);
    // Sized from the field itself, so the comparison covers all the reserved bytes even if the
    // header changes their number.
    const char zeros[sizeof e.future] = {};
    EXPECT_EQ(std::memcmp(e.future, zeros, sizeof e.future), 0) << "reserved bytes are not zero";
  }
}

TEST(Entry, EachCallGivesAnIndependentEffect) {
  ASSERT_TRUE(moduleLoaded());
  Host host;
  Effect first(host, sharedEntry());
  Effect second(host, sharedEntry());
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first.get(), second.get());
  EXPECT_NE(first.get()->object, second.get()->object);

  const ObservedState untouched = observe(second);
  first.setParameter(kParamSize, 0.8f);
  first.setParameter(kParamOnOff, 0.0f);
  first.setProgram(3);
  first.setParameter(kParamDryWet, 0.1f);
  char name[] = "Wide";
  first.dispatch(effSetProgramName, 0, 0, name);
  EXPECT_EQ(observe(second), untouched);

  // Closing one leaves the other whole.
  EXPECT_EQ(first.close(), 1);
  EXPECT_EQ(observe(second), untouched);
  EXPECT_EQ(readText(second, effGetEffectName, 0, kVstMaxEffectNameLen), "Vastrel");
}

// Hosts that only know the replacing call never use these, but a descriptor entry that exists
// must be harmless to call.
TEST(Entry, UnflaggedProcessEntriesWriteNothing) {
  ASSERT_TRUE(moduleLoaded());
  Host host;
  Effect effect(host, sharedEntry());
  ASSERT_TRUE(effect);
  effect.startAsHost();
  // Skips only if both entries are absent; with one present, just the matching half below runs.
  if (effect.get()->process == nullptr && effect.get()->processDoubleReplacing == nullptr) {
    GTEST_SKIP() << "neither entry is present";
  }
  constexpr int kFrames = 64;

  if (effect.get()->process != nullptr) {
    StereoBuffer in(kFrames);
    fillTestSignal(in, 0);
    StereoBuffer out(kFrames);
    // The output starts out filled with a known pattern, because in a zeroed buffer a written zero
    // would look like no write at all.
    out.fillWithGuard();
    effect.get()->process(effect.get(), in.channels(), out.channels(), kFrames);
    EXPECT_TRUE(out.framesUntouched(kFrames)) << "the accumulating entry wrote output";
    EXPECT_TRUE(out.guardsIntact());
  }
  if (effect.get()->processDoubleReplacing != nullptr) {
    std::vector<double> input[2] = {std::vector<double>(kFrames, 0.25), std::vector<double>(kFrames, -0.5)};
    // Far from the inputs 0.25 and -0.5, so a sample copied over it or added to it would differ.
    // The value is exact in binary, which makes the plain equality test valid.
    const double kMarker = -12345.0;
    std::vector<double> output[2] = {std::vector<double>(kFrames, kMarker), std::vector<double>(kFrames, kMarker)};
    double* ins[2] = {input[0].data(), input[1].data()};
    double* outs[2] = {output[0].data(), output[1].data()};
    effect.get()->processDoubleReplacing(effect.get(), ins, outs, kFrames);
    for (const auto& channel : output) {
      // Fatal, so the first changed sample ends the test instead of reporting up to 128 of them.
      for (double sample : channel) ASSERT_EQ(sample, kMarker) << "the double-precision entry wrote output";
    }
  }
}

}  // namespace
}  // namespace vastrel::test::harness
