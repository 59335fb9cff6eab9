// Two threads changing Size at the same moment while the audio thread runs: whichever change
// comes last must set all four lines, never a mix of lengths from both. Built with
// ThreadSanitizer (the threads label), an unsynchronised access among them is a report too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/vastrel_engine.h"
#include "reference/reference_engine.h"

namespace {

/// The four lengths a Size gives at a rate, from the reference.
std::vector<double> lengthsOf(float size, float rate) {
  reference::ReferenceEngine ref(rate);
  ref.setSize(size, rate);
  return {ref.getDelayLength(0), ref.getDelayLength(1), ref.getDelayLength(2), ref.getDelayLength(3)};
}

TEST(EngineThreads, TheLastOfTwoSimultaneousSizeChangesSetsAllFourLines) {
  constexpr float kRate = 48000.0f;
  constexpr float kSizeA = 0.2f;
  constexpr float kSizeB = 0.9f;
  const std::vector<double> a = lengthsOf(kSizeA, kRate);
  const std::vector<double> b = lengthsOf(kSizeB, kRate);
  VastrelEngine engine(kRate);

  // Each round both threads wait for the round number, then change Size at once.
  std::atomic<int> round{0};
  std::atomic<int> finished{0};
  constexpr int kRounds = 3000;
  auto changer = [&](float size) {
    for (int r = 1; r <= kRounds; ++r) {
      while (round.load(std::memory_order_acquire) < r) {
      }
      engine.setSize(size, kRate);
      finished.fetch_add(1, std::memory_order_acq_rel);
    }
  };
  std::thread first(changer, kSizeA);
  std::thread second(changer, kSizeB);

  std::vector<float> left(64, 0.25f), right(64, -0.5f);
  float* io[2] = {left.data(), right.data()};
  int mixed = 0;
  int sawA = 0;
  int sawB = 0;
  for (int r = 1; r <= kRounds; ++r) {
    round.store(r, std::memory_order_release);
    engine.processReplacing(io, io, 64);  // a block while the two change Size
    while (finished.load(std::memory_order_acquire) < 2 * r) {
    }
    engine.processReplacing(io, io, 64);  // the lines take the last change here at the latest
    std::vector<double> got;
    for (int i = 0; i < 4; ++i) {
      got.push_back(engine.getAppliedDelayLength(i));
      ASSERT_EQ(got.back(), engine.getDelayLength(i)) << "round " << r << " line " << i;
    }
    sawA += got == a;
    sawB += got == b;
    mixed += got != a && got != b;
  }
  first.join();
  second.join();
  EXPECT_EQ(mixed, 0) << "rounds that left lengths from both Size values (" << sawA << " A, " << sawB << " B)";
  EXPECT_EQ(sawA + sawB, kRounds);
}

}  // namespace
