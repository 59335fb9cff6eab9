// Requests no well-behaved host sends, but some do: missing buffers, absurd rates and block
// sizes, empty blocks, opcodes from other interface versions. None may crash the host, write
// where it should not, or leave the effect unable to recover.
#include <cmath>
#include <limits>
#include <vector>

#include "tests/host/host_test_support.h"

namespace vastrel::test::harness {
namespace {

using namespace vst;

using HostInput = HostTest;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kBlock = 512;

void expectFiniteAndBalanced(const Recording& run) {
  const auto bad = firstNonFinite(run);
  EXPECT_FALSE(bad) << "output not finite from frame " << *bad;
  if (!bad) {
    EXPECT_LE(largestSumError(run), kSumTolerance);
  }
}

TEST_F(HostInput, MissingBufferIsNoCrash) {
  struct Case {
    VstInt32 opcode;
    VstInt32 index;
  };
  const Case cases[] = {
      {effSetProgramName, 0},
      {effGetProgramName, 0},
      {effGetParamLabel, 0},
      {effGetParamLabel, 1},
      {effGetParamLabel, 2},
      {effGetParamDisplay, 0},
      {effGetParamDisplay, 1},
      {effGetParamDisplay, 2},
      {effGetParamName, 0},
      {effGetParamName, 1},
      {effGetParamName, 2},
      {effGetProgramNameIndexed, 0},
      {effGetProgramNameIndexed, 7},
      {effGetEffectName, 0},
      {effGetVendorString, 0},
      {effGetProductString, 0},
      {effString2Parameter, 1},
      {effGetChunk, 0},
      {effSetChunk, 0},
      {effGetInputProperties, 0},
      {effGetOutputProperties, 0},
      {effGetParameterProperties, 1},
      {effGetSpeakerArrangement, 0},
      {effSetSpeakerArrangement, 0},
      {effEditGetRect, 0},
  };
  effect->setProgram(1);
  const ObservedState before = observe(*effect);
  for (const Case& c : cases) {
    effect->dispatch(c.opcode, c.index, 0, nullptr);
  }
  EXPECT_NE(effect->dispatch(effCanDo, 0, 0, nullptr), 1);
  EXPECT_EQ(observe(*effect), before);
  EXPECT_EQ(readText(*effect, effGetEffectName, 0, kVstMaxEffectNameLen), "Vastrel");
}

TEST_F(HostInput, UnknownOpcodesAnswerZeroAndTouchNothing) {
  const ObservedState before = observe(*effect);
  for (VstInt32 opcode :
       {9, 100, 1000, -1, std::numeric_limits<VstInt32>::max(), std::numeric_limits<VstInt32>::min()}) {
    GuardedBuffer buffer(256);
    EXPECT_EQ(effect->dispatch(opcode, 1, 1, buffer.data(), 1.0f), 0) << "opcode " << opcode;
    EXPECT_TRUE(buffer.untouched()) << "opcode " << opcode << ": " << buffer.dump();
  }
  EXPECT_EQ(observe(*effect), before);
}

// The rate reaches the delay lines at the next Size change and the oscillator at the next
// suspend; both must survive any value, and a good rate afterwards must bring the effect back.
TEST_F(HostInput, AbsurdSampleRatesAreSurvived) {
  struct Case {
    VstInt32 opcode;
    float rate;
  };
  const Case cases[] = {
      {effSetSampleRate, 0.0f},
      {effSetSampleRate, -1.0f},
      {effSetSampleRate, kNaN},
      {effSetSampleRate, 1e7f},
      {effSetSampleRate, 1e30f},
      {effSetSampleRate, kInf},
      {effSetSampleRate, -kInf},
      {effSetSampleRate, 1.0f},
      {effSetSampleRate, 1e-30f},
      {effSetBlockSizeAndSampleRate, kNaN},
      {effSetBlockSizeAndSampleRate, 0.0f},
      {effSetBlockSizeAndSampleRate, 1e30f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "opcode " << c.opcode << ", rate " << c.rate);
    Effect e(host, sharedEntry());
    ASSERT_TRUE(e);
    e.dispatch(effOpen);
    e.dispatch(c.opcode, 0, kBlock, nullptr, c.rate);
    e.dispatch(effMainsChanged, 0, 0);
    e.dispatch(effMainsChanged, 0, 1);
    expectFiniteAndBalanced(runBlocks(e, 8, kBlock));

    e.setParameter(kParamSize, 0.7f);  // delay lengths now follow the bad rate
    expectFiniteAndBalanced(runBlocks(e, 8, kBlock, 8 * kBlock));
    e.setProgram(1);  // and again through a program change
    expectFiniteAndBalanced(runBlocks(e, 2, kBlock, 16 * kBlock));
    e.setProgram(0);

    e.dispatch(effMainsChanged, 0, 0);
    e.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    e.setParameter(kParamSize, 0.5f);
    e.dispatch(effMainsChanged, 0, 1);
    const Recording recovered = runBlocks(e, 16, kBlock, 18 * kBlock);
    expectFiniteAndBalanced(recovered);
    EXPECT_GT(largestChange(recovered), 0.01) << "no widening after a good rate";
  }
}

TEST_F(HostInput, AbsurdBlockSizesChangeNothingAudible) {
  std::vector<VstIntPtr> sizes = {
      0, -5, 1, 1 << 30, std::numeric_limits<VstInt32>::max(), std::numeric_limits<VstInt32>::min()};
  if constexpr (sizeof(VstIntPtr) == 8) sizes.push_back(static_cast<VstIntPtr>(std::int64_t{1} << 40));
  Effect reference(host, sharedEntry());
  ASSERT_TRUE(reference);
  reference.startAsHost();
  const Recording expected = runBlocks(reference, 12, kBlock);
  for (VstIntPtr size : sizes) {
    SCOPED_TRACE(::testing::Message() << "block size " << size);
    Effect e(host, sharedEntry());
    ASSERT_TRUE(e);
    e.startAsHost(44100.0f, size);
    // Blocks larger than announced: the effect keeps no per-block storage to outgrow.
    EXPECT_TRUE(sameOutput(expected, runBlocks(e, 12, kBlock)));
  }
}

TEST_F(HostInput, EmptyAndNegativeBlocksWriteAndAdvanceNothing) {
  Effect reference(host, sharedEntry());
  ASSERT_TRUE(reference);
  reference.startAsHost();
  effect->startAsHost();
  Recording expected = runBlocks(reference, 12, kBlock);

  Recording run = runBlocks(*effect, 6, kBlock);
  for (VstInt32 frames : {0, -1, -kBlock, std::numeric_limits<VstInt32>::min()}) {
    SCOPED_TRACE(::testing::Message() << frames << " frames");
    StereoBuffer in(kBlock);
    fillTestSignal(in, 0);
    StereoBuffer out(kBlock);
    out.fillWithGuard();
    effect->process(in.channels(), out.channels(), frames);
    EXPECT_TRUE(out.framesUntouched(kBlock));
    EXPECT_TRUE(out.guardsIntact());
  }
  append(run, runBlocks(*effect, 6, kBlock, 6 * kBlock));
  EXPECT_TRUE(sameOutput(expected, run)) << "an empty block moved the oscillator or the lines";
}

TEST_F(HostInput, ExtremeParameterValuesAreSurvived) {
  // Size outside 0..1 lengthens or shortens the delays beyond what the lines hold; the effect
  // must stay finite. A huge or NaN Dry/Wet is passed on as given, so only survival is asked.
  struct Case {
    VstInt32 index;
    float value;
    bool finite;
  };
  const Case cases[] = {
      {1, 1e30f, true}, {1, -1e30f, true}, {1, kInf, true},   {1, -kInf, true}, {1, kNaN, true},   {1, 1e6f, true},
      {1, -0.5f, true}, {1, 50.0f, true},  {2, 1e30f, false}, {2, kNaN, false}, {2, -kInf, false},
  };
  effect->startAsHost();
  std::int64_t frame = 0;
  const auto next = [&](int blocks) {
    const Recording run = runBlocks(*effect, blocks, kBlock, frame);
    frame += static_cast<std::int64_t>(blocks) * kBlock;
    return run;
  };
  next(8);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "index " << c.index << ", value " << c.value);
    effect->setParameter(c.index, c.value);
    const Recording run = next(4);
    if (c.finite) expectFiniteAndBalanced(run);
    effect->setParameter(c.index, 0.5f);
    const Recording recovered = next(4);
    expectFiniteAndBalanced(recovered);
    EXPECT_GT(largestChange(recovered), 0.01);
  }
}

}  // namespace
}  // namespace vastrel::test::harness
