// The block engine against the frame-by-frame reference, bit for bit, on every kernel this CPU
// runs: long runs through the ring's wrap with every block size, rate and kind of input, and
// parameter changes between blocks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/vastrel_engine.h"
#include "reference/reference_engine.h"

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

using vastrel::engine::SimdPath;

constexpr SimdPath kPaths[] = {SimdPath::sse2, SimdPath::avx2, SimdPath::avx512};
constexpr int32_t kBlockSizes[] = {1, 2, 3, 7, 31, 32, 33, 512, 4096, 65536};
constexpr int32_t kLargestBlock = 65536;
constexpr int kGuard = 16;
constexpr float kGuardValue = 12345.0f;

/// The kinds of input a run cycles through.
enum class Signal { noise, impulses, silence, fullScale, denormal, count };

const char* signalName(Signal s) {
  switch (s) {
    case Signal::noise:
      return "noise";
    case Signal::impulses:
      return "impulses";
    case Signal::silence:
      return "silence";
    case Signal::fullScale:
      return "full-scale";
    case Signal::denormal:
      return "denormal";
    case Signal::count:
      break;
  }
  return "?";
}

/// Fills n frames of both channels with one kind of input.
void fill(Signal kind, std::mt19937& rng, float* left, float* right, int32_t n) {
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> coin(0, 1);
  for (int32_t i = 0; i < n; ++i) {
    switch (kind) {
      case Signal::noise:
        left[i] = unit(rng);
        right[i] = unit(rng);
        break;
      case Signal::impulses: {
        const bool hit = (rng() % 997) == 0;
        left[i] = hit ? 1.0f : 0.0f;
        right[i] = hit && coin(rng) ? -1.0f : 0.0f;
        break;
      }
      case Signal::silence:
        left[i] = 0.0f;
        right[i] = coin(rng) ? -0.0f : 0.0f;
        break;
      case Signal::fullScale:
        left[i] = coin(rng) ? 1.0f : -1.0f;
        right[i] = coin(rng) ? 1.0f : -1.0f;
        break;
      case Signal::denormal:
        // Subnormal floats and sums of them: a kernel that flushed them would differ.
        left[i] = unit(rng) * std::numeric_limits<float>::min();
        right[i] = unit(rng) * 1e-40f;
        break;
      case Signal::count:
        break;
    }
  }
}

bool bitsEqual(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

/// A reference and an engine on one path, fed the same blocks.
class Pair {
public:
  Pair(float rate, SimdPath path)
      : rate(rate),
        ref(std::make_unique<reference::ReferenceEngine>(rate)),
        engine(std::make_unique<VastrelEngine>(rate, path)),
        inL(kLargestBlock + kGuard),
        inR(kLargestBlock + kGuard),
        refL(kLargestBlock),
        refR(kLargestBlock),
        outL(kLargestBlock + kGuard),
        outR(kLargestBlock + kGuard) {}

  void setSize(float size) {
    ref->setSize(size, rate);
    engine->setSize(size, rate);
  }
  void setDryWet(float v) {
    ref->setDryWet(v);
    engine->setDryWet(v);
  }
  void setOn(bool v) {
    ref->setOn(v);
    engine->setOn(v);
  }
  void suspend(float hostRate) {
    ref->suspend(hostRate);
    engine->suspend(hostRate);
  }

  /// Runs one block of n frames through both and returns "" or a description of the first
  /// differing output. inPlace makes the engine write over its inputs.
  std::string block(Signal kind, std::mt19937& rng, int32_t n, bool inPlace) {
    fill(kind, rng, inL.data(), inR.data(), n);
    std::vector<float> keptL(inL.begin(), inL.begin() + n), keptR(inR.begin(), inR.begin() + n);
    float* refIn[2] = {inL.data(), inR.data()};
    float* refOut[2] = {refL.data(), refR.data()};
    ref->processReplacing(refIn, refOut, n);

    for (int i = 0; i < kGuard; ++i) {
      outL[n + i] = outR[n + i] = kGuardValue;
      inL[n + i] = inR[n + i] = kGuardValue;
    }
    float* in[2] = {inL.data(), inR.data()};
    float* out[2] = {outL.data(), outR.data()};
    if (inPlace) {
      engine->processReplacing(in, in, n);
    } else {
      engine->processReplacing(in, out, n);
    }
    const float* gotL = inPlace ? inL.data() : outL.data();
    const float* gotR = inPlace ? inR.data() : outR.data();
    for (int32_t i = 0; i < n; ++i) {
      if (!bitsEqual(gotL[i], refL[i]) || !bitsEqual(gotR[i], refR[i])) {
        return "frame " + std::to_string(frames + i) + " of a " + std::to_string(n) + "-frame block (" +
               signalName(kind) + (inPlace ? ", in place" : "") + "): left " + std::to_string(gotL[i]) + " vs " +
               std::to_string(refL[i]) + ", right " + std::to_string(gotR[i]) + " vs " + std::to_string(refR[i]);
      }
      if (!inPlace && (!bitsEqual(inL[i], keptL[i]) || !bitsEqual(inR[i], keptR[i]))) {
        return "input changed at frame " + std::to_string(frames + i);
      }
    }
    for (int i = 0; i < kGuard; ++i) {
      if (outL[n + i] != kGuardValue || outR[n + i] != kGuardValue || inL[n + i] != kGuardValue ||
          inR[n + i] != kGuardValue) {
        return "wrote past the block of " + std::to_string(n) + " frames";
      }
    }
    frames += n;
    return "";
  }

  /// "" when the state the two share matches.
  std::string state() const {
    if (!bitsEqual(engine->getLfoPhase(), ref->getLfoPhase())) {
      return "LFO phase " + std::to_string(engine->getLfoPhase()) + " vs " + std::to_string(ref->getLfoPhase());
    }
    for (int i = 0; i < 4; ++i) {
      if (engine->getWriteIndex() != ref->line(i).getWriteIndex()) {
        return "write index of line " + std::to_string(i);
      }
    }
    return "";
  }

  int64_t frames = 0;

private:
  float rate;
  std::unique_ptr<reference::ReferenceEngine> ref;
  std::unique_ptr<VastrelEngine> engine;
  std::vector<float> inL, inR, refL, refR, outL, outR;
};

std::string caseName(SimdPath path, float rate) {
  return std::string(vastrel::engine::pathName(path)) + "_" + std::to_string(static_cast<int>(rate));
}

struct LongRun {
  SimdPath path;
  float rate;
};

class BitIdentityLongRun : public ::testing::TestWithParam<LongRun> {};

// Past the ring's length, so reads and writes cross its wrap many times; every block size in
// turn, the input kind changing every 40000 frames, Size, Dry/Wet and on/off changed between
// blocks, now and then a suspend at another rate, and every fifth block in place.
TEST_P(BitIdentityLongRun, MatchesTheReference) {
  const LongRun& c = GetParam();
  if (!vastrel::engine::cpuRuns(c.path)) {
    GTEST_SKIP() << "this CPU does not run " << vastrel::engine::pathName(c.path);
  }
  Pair pair(c.rate, c.path);
  std::mt19937 rng(static_cast<unsigned>(c.rate) + static_cast<unsigned>(c.path));
  // Ordinary settings and host mistakes: negative and huge Size give lengths the lines clamp,
  // tiny ones lengths too short for a group of frames, so the frame-by-frame path runs too.
  const float sizes[] = {0.5f, 0.0f, 1.0f, 0.37f, -0.15f, -0.1495f, -0.149f, 2.0f, 1e30f, 0.9f};
  const float dryWets[] = {0.5f, 1.0f, 0.0f, 2.0f, 0.3f};
  int block = 0;
  while (pair.frames < kRingLength + 200000) {
    const int32_t n = kBlockSizes[block % std::size(kBlockSizes)];
    const auto kind = static_cast<Signal>((pair.frames / 40000) % static_cast<int>(Signal::count));
    if (block % 7 == 3) {
      pair.setSize(sizes[(block / 7) % std::size(sizes)]);
    }
    if (block % 5 == 1) {
      pair.setDryWet(dryWets[(block / 5) % std::size(dryWets)]);
    }
    if (block % 11 == 4) {
      pair.setOn(block % 22 != 4);
    }
    if (block % 37 == 20) {
      pair.suspend(block % 74 == 20 ? c.rate * 2.0f : c.rate);
    }
    const std::string diff = pair.block(kind, rng, n, block % 5 == 0);
    ASSERT_EQ(diff, "") << caseName(c.path, c.rate) << ", block " << block;
    ++block;
  }
  EXPECT_EQ(pair.state(), "") << caseName(c.path, c.rate);
}

std::vector<LongRun> longRuns() {
  std::vector<LongRun> runs;
  for (SimdPath p : kPaths) {
    for (float r : {8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f, 768000.0f}) {
      runs.push_back({p, r});
    }
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(PathsAndRates, BitIdentityLongRun, ::testing::ValuesIn(longRuns()),
                         [](const ::testing::TestParamInfo<LongRun>& info) {
                           return caseName(info.param.path, info.param.rate);
                         });

struct BlockRun {
  SimdPath path;
  int32_t blockSize;
};

class BitIdentityBlockSize : public ::testing::TestWithParam<BlockRun> {};

// One block size throughout, over every kind of input at 44100 Hz with Size 1 (the longest
// ordinary delays), so each size meets every alignment of its blocks to the kernels' groups.
TEST_P(BitIdentityBlockSize, MatchesTheReference) {
  const BlockRun& c = GetParam();
  if (!vastrel::engine::cpuRuns(c.path)) {
    GTEST_SKIP() << "this CPU does not run " << vastrel::engine::pathName(c.path);
  }
  Pair pair(44100.0f, c.path);
  pair.setSize(1.0f);
  pair.setDryWet(1.0f);
  std::mt19937 rng(static_cast<unsigned>(c.blockSize));
  const int64_t total = 5 * 20000 + 70000;
  for (int k = 0; pair.frames < total; ++k) {
    const auto kind = static_cast<Signal>((pair.frames / 20000) % static_cast<int>(Signal::count));
    const std::string diff = pair.block(kind, rng, c.blockSize, k % 3 == 1);
    ASSERT_EQ(diff, "") << vastrel::engine::pathName(c.path) << ", block " << k;
  }
  EXPECT_EQ(pair.state(), "");
}

std::vector<BlockRun> blockRuns() {
  std::vector<BlockRun> runs;
  for (SimdPath p : kPaths) {
    for (int32_t n : kBlockSizes) {
      runs.push_back({p, n});
    }
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(PathsAndBlocks, BitIdentityBlockSize, ::testing::ValuesIn(blockRuns()),
                         [](const ::testing::TestParamInfo<BlockRun>& info) {
                           return std::string(vastrel::engine::pathName(info.param.path)) + "_" +
                                  std::to_string(info.param.blockSize);
                         });

class BitIdentityShortLines : public ::testing::TestWithParam<SimdPath> {};

// Sizes just below 0, where the lines' lengths pass through the width of the kernels' groups
// (4 or 16 frames plus the Hermite's reach; line 0 goes from 2 to 22 samples): some lines run in
// groups, others frame by frame, and which changes from one Size to the next.
TEST_P(BitIdentityShortLines, MatchTheReference) {
  const SimdPath path = GetParam();
  if (!vastrel::engine::cpuRuns(path)) {
    GTEST_SKIP() << "this CPU does not run " << vastrel::engine::pathName(path);
  }
  Pair pair(44100.0f, path);
  pair.setDryWet(2.0f);
  std::mt19937 rng(41);
  for (int step = 0; step <= 100; ++step) {
    const float size = -0.15f + 0.00005f * static_cast<float>(step);
    pair.setSize(size);
    for (int k = 0; k < 8; ++k) {
      const std::string diff = pair.block(Signal::noise, rng, kBlockSizes[(step + k) % 8], false);
      ASSERT_EQ(diff, "") << "Size " << size << ", block " << k;
    }
  }
  EXPECT_EQ(pair.state(), "");
}

INSTANTIATE_TEST_SUITE_P(Paths, BitIdentityShortLines, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<SimdPath>& info) {
                           return std::string(vastrel::engine::pathName(info.param));
                         });

#if defined(__SSE__) || defined(__x86_64__)
class BitIdentityFlushedDenormals : public ::testing::TestWithParam<SimdPath> {};

// Hosts often run their audio thread with denormals flushed to zero (FTZ and DAZ in MXCSR).
// Both engines then flush the same way, as long as every path does its arithmetic in SSE.
TEST_P(BitIdentityFlushedDenormals, MatchTheReference) {
  const SimdPath path = GetParam();
  if (!vastrel::engine::cpuRuns(path)) {
    GTEST_SKIP() << "this CPU does not run " << vastrel::engine::pathName(path);
  }
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(saved | 0x8040u);  // flush to zero, denormals are zero
  Pair pair(48000.0f, path);
  std::mt19937 rng(43);
  std::string diff;
  for (int k = 0; k < 200 && diff.empty(); ++k) {
    diff = pair.block(k % 2 ? Signal::denormal : Signal::noise, rng, 513, false);
  }
  _mm_setcsr(saved);
  EXPECT_EQ(diff, "");
}

INSTANTIATE_TEST_SUITE_P(Paths, BitIdentityFlushedDenormals, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<SimdPath>& info) {
                           return std::string(vastrel::engine::pathName(info.param));
                         });
#endif

#if defined(__i386__)
/// Calls fn(arg) with the stack pointer 4 bytes off the 16-byte alignment the compiler assumes,
/// as some 32-bit hosts call a plug-in.
void callWithMisalignedStack(void (*fn)(void*), void* arg) {
  __asm__ volatile(
      "mov %%esp, %%esi\n\t"
      "and $-16, %%esp\n\t"
      "sub $8, %%esp\n\t"
      "sub $4, %%esp\n\t"
      "mov %1, (%%esp)\n\t"
      "call *%0\n\t"
      "mov %%esi, %%esp\n\t"
      :
      : "r"(fn), "r"(arg)
      : "esi", "eax", "ecx", "edx", "memory", "cc");
}

struct MisalignedRun {
  Pair* pair;
  std::mt19937* rng;
  std::string diff;
};

class BitIdentityMisalignedStack : public ::testing::TestWithParam<SimdPath> {};

// Every kernel realigns what it keeps on the stack: called on a stack that is only 4-byte
// aligned, it neither faults nor computes anything else.
TEST_P(BitIdentityMisalignedStack, MatchTheReference) {
  const SimdPath path = GetParam();
  if (!vastrel::engine::cpuRuns(path)) {
    GTEST_SKIP() << "this CPU does not run " << vastrel::engine::pathName(path);
  }
  Pair pair(44100.0f, path);
  std::mt19937 rng(47);
  MisalignedRun run{&pair, &rng, ""};
  for (int k = 0; k < 50 && run.diff.empty(); ++k) {
    callWithMisalignedStack(
        [](void* p) {
          auto* r = static_cast<MisalignedRun*>(p);
          r->diff = r->pair->block(Signal::noise, *r->rng, 333, false);
        },
        &run);
  }
  EXPECT_EQ(run.diff, "");
}

INSTANTIATE_TEST_SUITE_P(Paths, BitIdentityMisalignedStack, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<SimdPath>& info) {
                           return std::string(vastrel::engine::pathName(info.param));
                         });
#endif

// The rings are not cleared at construction: they must come from memory that is zero already,
// also where an engine full of loud history was freed just before. Three rounds, so that the
// allocator hands out reused memory and not only fresh pages. This program keeps the real
// allocator (engine_tests replaces it).
TEST(FreshEngine, StartsSilentWhereAUsedOneWasFreed) {
  constexpr int32_t kFill = 1 << 20;  // one whole ring
  std::vector<float> loudL(kFill, 0.75f), loudR(kFill, -0.25f);
  for (int round = 0; round < 3; ++round) {
    {
      VastrelEngine used(44100.0f);
      std::vector<float> outL(kFill), outR(kFill);
      float* in[2] = {loudL.data(), loudR.data()};
      float* out[2] = {outL.data(), outR.data()};
      used.processReplacing(in, out, kFill);
    }
    VastrelEngine engine(44100.0f);
    int nonZero = 0;
    const RingCells* rings[] = {&engine.getHistory(), &engine.getCoefficientPlane(0), &engine.getCoefficientPlane(1),
                                &engine.getCoefficientPlane(2)};
    for (const RingCells* ring : rings) {
      for (int32_t j = 0; j < kRingLength; ++j) nonZero += ring->at(j) != 0.0f ? 1 : 0;
    }
    EXPECT_EQ(nonZero, 0) << "round " << round;
  }
}

TEST(SimdDispatch, TheDefaultIsTheWidestPathThisCpuRuns) {
  VastrelEngine e(44100.0f);
  EXPECT_EQ(e.getPath(), vastrel::engine::bestPath());
  EXPECT_TRUE(vastrel::engine::cpuRuns(SimdPath::sse2));
  if (vastrel::engine::cpuRuns(SimdPath::avx512)) {
    EXPECT_TRUE(vastrel::engine::cpuRuns(SimdPath::avx2)) << "the AVX-512 kernel uses AVX2 as well";
  }
  std::printf("kernels this CPU runs:");
  for (SimdPath p : kPaths) {
    if (vastrel::engine::cpuRuns(p)) {
      std::printf(" %s", vastrel::engine::pathName(p));
    }
  }
  std::printf("\n");
}

TEST(SimdDispatch, AForcedPathIsTakenWhereTheCpuRunsIt) {
  for (SimdPath p : kPaths) {
    VastrelEngine e(44100.0f, p);
    if (vastrel::engine::cpuRuns(p)) {
      EXPECT_EQ(e.getPath(), p) << vastrel::engine::pathName(p);
    } else {
      EXPECT_TRUE(vastrel::engine::cpuRuns(e.getPath())) << vastrel::engine::pathName(p);
    }
  }
}

}  // namespace
