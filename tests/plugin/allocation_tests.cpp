// Construction takes all the memory an effect will ever use; after that nothing on the audio
// path or in the parameter setter may allocate. Both are checked here by replacing the global
// allocation functions of this test program.
#include <gtest/gtest.h>

#include <vector>

#include "engine/parameters.h"
#include "plugin/entry.h"
#include "tests/support/alloc_counter.h"

namespace {

namespace alloc = vastrel::test::alloc;

// Not the recording host: its log allocates, which would move the failures into the callback.
vst::VstIntPtr VSTCALLBACK host(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*, float) {
  return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

}  // namespace

TEST(Construction, AFailedAllocationAtAnyStepReleasesEverythingAndAnswersNull) {
  int failures = 0;
  vst::AEffect* effect = nullptr;
  for (long step = 0; step < 10000 && !effect; ++step) {
    const std::int64_t before = alloc::liveBlocks();
    alloc::failAllocationAfter(static_cast<int>(step));
    effect = VSTPluginMain(host);
    alloc::failAllocationAfter(-1);
    if (!effect) {
      ++failures;
      EXPECT_EQ(alloc::liveBlocks(), before) << "allocation " << step << " failed and left memory behind";
    }
  }
  ASSERT_NE(effect, nullptr) << "construction never succeeded";
  // The effect object, the engine, its four lines and the bank are separate allocations at least.
  EXPECT_GE(failures, 7);
  EXPECT_EQ(effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f), 1);
}

TEST(Construction, ClosingReleasesEverything) {
  const std::int64_t before = alloc::liveBlocks();
  vst::AEffect* effect = VSTPluginMain(host);
  ASSERT_NE(effect, nullptr);
  EXPECT_GT(alloc::liveBlocks(), before);
  effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(alloc::liveBlocks(), before);
}

TEST(AudioPath, ProcessingAndParameterChangesAllocateNothing) {
  vst::AEffect* effect = VSTPluginMain(host);
  ASSERT_NE(effect, nullptr);
  std::vector<float> left(512, 0.25f), right(512, -0.125f);
  float* inputs[] = {left.data(), right.data()};
  float* outputs[] = {left.data(), right.data()};

  const std::int64_t before = alloc::allocations();
  for (int block = 0; block < 20; ++block) {
    effect->processReplacing(effect, inputs, outputs, 512);
    effect->setParameter(effect, vastrel::kParamOnOff, block % 2 ? 1.0f : 0.0f);
    effect->setParameter(effect, vastrel::kParamSize, static_cast<float>(block) / 20.0f);
    effect->setParameter(effect, vastrel::kParamDryWet, 0.75f);
    effect->setParameter(effect, 7, 0.5f);
    effect->dispatcher(effect, vst::effSetProgram, 0, block % 8, nullptr, 0.0f);
  }
  EXPECT_EQ(alloc::allocations(), before);
  effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}
