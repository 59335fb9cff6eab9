// Audio through the descriptor, the way a sequencer drives an insert effect.
#include <functional>

#include "tests/host/host_test_support.h"

namespace vastrel::test::harness {
namespace {

using namespace vst;

using Processing = HostTest;

constexpr int kBlock = 512;
// Size 0.5 at 44100 Hz delays the shortest line by 65 ms (2866.5 samples); until then the lines
// give back only silence and the output is the input, bit for bit.
constexpr std::size_t kDryFrames = 2800;
// Any audible widening moves far more than this; a wet path stuck at zero moves nothing.
constexpr double kAudibleChange = 0.01;

TEST_F(Processing, SessionAsASequencerRunsIt) {
  effect->startAsHost(44100.0f, kBlock);
  const Recording run = runBlocks(*effect, 200, kBlock);

  const auto bad = firstNonFinite(run);
  EXPECT_FALSE(bad) << "output not finite from frame " << *bad;
  EXPECT_LE(largestSumError(run), kSumTolerance);
  for (int c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < kDryFrames; ++i) {
      ASSERT_EQ(run.output[c][i], run.input[c][i]) << "channel " << c << ", frame " << i << " before any delay filled";
    }
  }
  EXPECT_GT(largestChange(run, kDryFrames), kAudibleChange) << "the output never differs from the input";
  // The widening keeps going, not just at the onset.
  EXPECT_GT(largestChange(run, run.frames() - 10 * kBlock), kAudibleChange);

  EXPECT_EQ(effect->dispatch(effMainsChanged, 0, 0), 0);
  EXPECT_EQ(effect->close(), 1);
}

TEST_F(Processing, InPlaceBuffersGiveTheSameOutput) {
  Effect inPlace(host, sharedEntry());
  ASSERT_TRUE(inPlace);
  effect->startAsHost();
  inPlace.startAsHost();
  const Recording separate = runBlocks(*effect, 200, kBlock);
  const Recording shared = runBlocks(inPlace, 200, kBlock, 0, true);
  EXPECT_TRUE(sameOutput(separate, shared));
  EXPECT_LE(largestSumError(shared), kSumTolerance);
  EXPECT_GT(largestChange(shared, kDryFrames), kAudibleChange);
}

TEST_F(Processing, BlockSplittingDoesNotChangeTheOutput) {
  constexpr int kTotal = 12288;  // past the longest line's onset at Size 0.5
  effect->startAsHost();
  const Recording reference = runBlocks(*effect, kTotal / kBlock, kBlock);
  for (int blockFrames : {1, 7, 64, 4096, kTotal}) {
    SCOPED_TRACE(::testing::Message() << blockFrames << "-frame blocks");
    Effect other(host, sharedEntry());
    ASSERT_TRUE(other);
    other.startAsHost(44100.0f, blockFrames);
    Recording run;
    for (int done = 0; done < kTotal; done += blockFrames) {
      append(run, runBlocks(other, 1, std::min(blockFrames, kTotal - done), done));
    }
    EXPECT_TRUE(sameOutput(reference, run));
  }
}

// With the switch off or Dry/Wet at 0 the output is the input; the lines keep listening, so
// turning the effect back on brings the wet signal in at once.
TEST_F(Processing, NoWetSignalPassesTheInputUnchanged) {
  struct Case {
    const char* what;
    VstInt32 index;
    float silentValue;
    float audibleValue;
  };
  const Case cases[] = {{"switched off", 0, 0.0f, 1.0f}, {"Dry/Wet 0", 2, 0.0f, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Effect e(host, sharedEntry());
    ASSERT_TRUE(e);
    e.startAsHost();
    e.setParameter(c.index, c.silentValue);
    const Recording silent = runBlocks(e, 20, kBlock);
    EXPECT_EQ(largestChange(silent), 0.0);
    e.setParameter(c.index, c.audibleValue);
    const Recording audible = runBlocks(e, 1, kBlock, 20 * kBlock);
    EXPECT_GT(largestChange(audible), kAudibleChange) << "the lines lost their history while silent";
  }
}

// Requests a host sends between blocks for its own bookkeeping must leave the audio exactly as
// an uninterrupted run would have it, and every value and name as it was.
TEST_F(Processing, HostHousekeepingDoesNotDisturbTheAudio) {
  struct Case {
    const char* what;
    std::function<void(Effect&)> act;
  };
  char name[kVstMaxParamStrLen + GuardedBuffer::kGuardLength] = {};
  const Case cases[] = {
      {"second effOpen", [](Effect& e) { e.dispatch(effOpen); }},
      {"suspend and resume",
       [](Effect& e) {
         e.dispatch(effMainsChanged, 0, 0);
         e.dispatch(effMainsChanged, 0, 1);
       }},
      {"same rate and a new block size",
       [](Effect& e) {
         e.dispatch(effMainsChanged, 0, 0);
         e.dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
         e.dispatch(effSetBlockSize, 0, 1024);
         e.dispatch(effSetBlockSizeAndSampleRate, 0, 256, nullptr, 44100.0f);
         e.dispatch(effMainsChanged, 0, 1);
       }},
      {"bypass request", [](Effect& e) { e.dispatch(effSetBypass, 0, 1); }},
      {"event list", [](Effect& e) { e.dispatch(effProcessEvents); }},
      {"program out of range", [](Effect& e) { e.setProgram(8); }},
      {"parameter out of range", [](Effect& e) { e.setParameter(3, 0.9f); }},
      {"start and stop process",
       [](Effect& e) {
         e.dispatch(effStopProcess);
         e.dispatch(effStartProcess);
       }},
      {"texts read",
       [&name](Effect& e) {
         for (VstInt32 i = 0; i < kNumParams; ++i) {
           e.dispatch(effGetParamDisplay, i, 0, name);
           e.dispatch(effGetParamName, i, 0, name);
         }
       }},
  };
  constexpr int kHalf = 12;
  effect->startAsHost();
  const Recording reference = runBlocks(*effect, 2 * kHalf, kBlock);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Effect e(host, sharedEntry());
    ASSERT_TRUE(e);
    e.startAsHost();
    Recording run = runBlocks(e, kHalf, kBlock);
    const ObservedState before = observe(e);
    c.act(e);
    EXPECT_EQ(observe(e), before);
    append(run, runBlocks(e, kHalf, kBlock, kHalf * kBlock));
    EXPECT_TRUE(sameOutput(reference, run));
  }
}

TEST_F(Processing, CloseWithoutOpenOrProcessing) {
  Effect fresh(host, sharedEntry());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh.close(), 1);

  // And an effect that was opened twice closes once, like any other.
  Effect twice(host, sharedEntry());
  ASSERT_TRUE(twice);
  twice.dispatch(effOpen);
  twice.dispatch(effOpen);
  EXPECT_EQ(twice.close(), 1);
}

}  // namespace
}  // namespace vastrel::test::harness
