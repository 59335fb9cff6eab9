// Construction takes all the memory an effect will ever use; after that nothing on the audio
// path or in the parameter setter may allocate. Both are checked here by replacing the global
// allocation functions of this test program.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "plugin/entry.h"
#include "plugin/vastrel_edit.h"

namespace {

std::atomic<long> liveAllocations{0};
std::atomic<long> totalAllocations{0};
std::atomic<long> failCountdown{-1};  // -1: never fail; n: the allocation after n more succeeds fails

void* allocate(std::size_t size) {
  long countdown = failCountdown.load();
  if (countdown >= 0) {
    if (countdown == 0) throw std::bad_alloc();
    failCountdown.store(countdown - 1);
  }
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  ++liveAllocations;
  ++totalAllocations;
  return p;
}

void release(void* p) {
  if (!p) return;
  --liveAllocations;
  std::free(p);
}

vst::VstIntPtr VSTCALLBACK host(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32, vst::VstIntPtr, void*, float) {
  return opcode == vst::audioMasterVersion ? 2400 : 0;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

TEST(Construction, AFailedAllocationAtAnyStepReleasesEverythingAndAnswersNull) {
  int failures = 0;
  vst::AEffect* effect = nullptr;
  for (long step = 0; step < 10000 && !effect; ++step) {
    const long before = liveAllocations.load();
    failCountdown.store(step);
    effect = VSTPluginMain(host);
    failCountdown.store(-1);
    if (!effect) {
      ++failures;
      EXPECT_EQ(liveAllocations.load(), before) << "allocation " << step << " failed and left memory behind";
    }
  }
  ASSERT_NE(effect, nullptr) << "construction never succeeded";
  // The effect object, the engine, its four lines and the bank are separate allocations at least.
  EXPECT_GE(failures, 7);
  EXPECT_EQ(effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f), 1);
}

TEST(Construction, ClosingReleasesEverything) {
  const long before = liveAllocations.load();
  vst::AEffect* effect = VSTPluginMain(host);
  ASSERT_NE(effect, nullptr);
  EXPECT_GT(liveAllocations.load(), before);
  effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
  EXPECT_EQ(liveAllocations.load(), before);
}

TEST(AudioPath, ProcessingAndParameterChangesAllocateNothing) {
  vst::AEffect* effect = VSTPluginMain(host);
  ASSERT_NE(effect, nullptr);
  std::vector<float> left(512, 0.25f), right(512, -0.125f);
  float* inputs[] = {left.data(), right.data()};
  float* outputs[] = {left.data(), right.data()};

  const long before = totalAllocations.load();
  for (int block = 0; block < 20; ++block) {
    effect->processReplacing(effect, inputs, outputs, 512);
    effect->setParameter(effect, 0, block % 2 ? 1.0f : 0.0f);
    effect->setParameter(effect, 1, static_cast<float>(block) / 20.0f);
    effect->setParameter(effect, 2, 0.75f);
    effect->setParameter(effect, 7, 0.5f);
    effect->dispatcher(effect, vst::effSetProgram, 0, block % 8, nullptr, 0.0f);
  }
  EXPECT_EQ(totalAllocations.load(), before);
  effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
}
