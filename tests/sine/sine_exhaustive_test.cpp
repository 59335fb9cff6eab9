// Every float the LFO can hand to its sine, on every lane path this machine runs: the engine's
// sine must round to the same single as the correctly rounded double sine, and every lane must
// return the scalar's bits. The same pass records where the C runtime's sin rounds differently.
// Natively every float in [0, kMaxLfoArgument] is checked (a superset of the LFO's arguments);
// the Windows builds, under wine, check every 97th. VASTREL_SINE_STRIDE=n overrides the stride.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/sine.h"
#include "tests/sine/cpu_paths.h"
#include "tests/sine/hard_arguments.h"
#include "tests/sine/lfo_arguments.h"
#include "tests/sine/reference_sine.h"
#include "tests/sine/runtime_sine_disagreements.h"
#include "tests/sine/sine_lanes.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vastrel::test::sine {
namespace {

/// A C runtime's sin to compare with, and where it is known to round differently.
struct Runtime {
  const char* name;
  double (*sine)(double);
  // Points at one of the namespace-scope lists, which exist for the whole run, so a Runtime can be
  // copied freely without owning anything.
  const std::vector<float>* known;
};

std::vector<Runtime> runtimes() {
  std::vector<Runtime> list;
  list.push_back({"linked sin", [](double x) { return std::sin(x); }, &kLinkedSineDisagreements});
#ifdef _WIN32
  // The module is never released, which keeps the function pointer taken from it callable for the
  // rest of the process. If the library or its export can't be found, the list simply has one
  // runtime fewer and the sweep goes on.
  if (HMODULE msvcrt = LoadLibraryW(L"msvcrt.dll")) {
    if (FARPROC address = GetProcAddress(msvcrt, "sin")) {
      double (*sine)(double) = nullptr;
      static_assert(sizeof sine == sizeof address);
      // Copying the bytes turns the generic FARPROC into the typed pointer without a cast between
      // unrelated function types; the assertion above guarantees that nothing is cut off.
      std::memcpy(&sine, &address, sizeof sine);
      list.push_back({"msvcrt.dll sin", sine, &kMsvcrtSineDisagreements});
    }
  }
#endif
  return list;
}

struct Finding {
  float x;
  std::string what;
};

// Filled by runSweep while its threads share it under one mutex, then only read by the tests.
// wrongCount and hard are full totals, while wrong and hardArguments are capped samples.
struct SweepResult {
  std::uint32_t stride = 1;
  std::uint64_t checked = 0;
  std::uint64_t hard = 0;
  std::uint64_t wrongCount = 0;
  std::vector<Finding> wrong;  // the first ones, for the message
  std::vector<float> undecided;
  std::vector<Runtime> runtimes;
  // Parallel to runtimes: index r in one belongs to index r in the other, so both must be sized
  // before the threads start.
  std::vector<std::vector<float>> runtimeDisagreements;  // per runtime
  std::vector<float> hardArguments;                      // the first 200, for the record
  std::vector<std::string> paths;
  double seconds = 0;
  unsigned threads = 0;
};

std::uint32_t sweepStride() {
  if (const char* s = std::getenv("VASTREL_SINE_STRIDE")) {
    const long v = std::strtol(s, nullptr, 10);
    // strtol gives 0 for text without a leading number, so such values, like 0 and negative ones,
    // fall through to the platform's default.
    if (v >= 1) {
      return static_cast<std::uint32_t>(v);
    }
  }
#ifdef _WIN32
  return 97;
#else
  return 1;
#endif
}

std::uint64_t bitsOf(double v) {
  std::uint64_t u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}

// Non-negative floats sort like their bit patterns, so counting the bits from 0 to
// kMaxLfoArgumentBits visits each float of the range in order. Threads take chunks of that count,
// judge the scalar and the runtimes against the reference, then compare each lane path with the
// scalar.
SweepResult runSweep() {
  SweepResult result;
  result.stride = sweepStride();
  result.runtimes = runtimes();
  result.runtimeDisagreements.resize(result.runtimes.size());
  const CpuPaths cpu = detectCpuPaths();
  result.paths.push_back("scalar");
  result.paths.push_back("sse2");
  if (cpu.avx2) {
    result.paths.push_back("avx2");
  }
  if (cpu.avx512f) {
    result.paths.push_back("avx512f");
  }
  // The 1 counts the zero pattern. With a last pattern of 100 and a stride of 97 this gives 2
  // arguments, bits 0 and 97; the highest pattern visited never passes the maximum, so it fits 32
  // bits.
  const std::uint64_t count = kMaxLfoArgumentBits / result.stride + 1;
  // Must stay a multiple of 8: the buffers have exactly this size, and a short chunk is padded up
  // to the next multiple of 8 inside them.
  constexpr std::uint64_t kChunk = 1 << 15;
  const std::uint64_t chunks = (count + kChunk - 1) / kChunk;
  std::atomic<std::uint64_t> nextChunk{0};
  std::mutex lock;
  result.threads = std::max(1u, std::thread::hardware_concurrency());

  auto worker = [&] {
    std::vector<double> xs(kChunk), scalar(kChunk), lanes(kChunk);
    std::uint64_t hard = 0;
    std::uint64_t checked = 0;
    // Takes the mutex itself, and std::mutex is not recursive, so callers must not hold it. The
    // count goes on past the 50 stored findings.
    auto report = [&](float x, const std::string& what) {
      std::lock_guard<std::mutex> guard(lock);
      ++result.wrongCount;
      if (result.wrong.size() < 50) {
        result.wrong.push_back({x, what});
      }
    };
    auto compareLanes = [&](const char* name, std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) {
        // Comparing bits is stricter than ==: 0.0 and -0.0 count as different, and identical NaNs
        // as equal.
        if (bitsOf(lanes[i]) != bitsOf(scalar[i])) {
          report(static_cast<float>(xs[i]), std::string(name) + " lane differs from the scalar");
        }
      }
    };
    for (;;) {
      // Each fetch hands out a different chunk, so no argument is checked twice and a faster
      // thread just takes more of them.
      const std::uint64_t c = nextChunk.fetch_add(1);
      if (c >= chunks) {
        break;
      }
      const std::uint64_t first = c * kChunk;
      const std::size_t n = static_cast<std::size_t>(std::min(kChunk, count - first));
      for (std::size_t i = 0; i < n; ++i) {
        const auto bits = static_cast<std::uint32_t>((first + i) * result.stride);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        const double x = f;
        xs[i] = x;
        scalar[i] = engine::lfoSine(x);
        const RoundedSine ref = correctlyRoundedSingle(x);
        if (ref.boundaryDistance < kHardDistance) {
          ++hard;
          std::lock_guard<std::mutex> guard(lock);
          if (result.hardArguments.size() < 200) {
            result.hardArguments.push_back(f);
          }
        }
        if (!ref.decided) {
          std::lock_guard<std::mutex> guard(lock);
          result.undecided.push_back(f);
          // Without a decided reference there is nothing to judge the scalar or the runtimes by.
          // The scalar result is already stored, so the lanes are still compared at this argument.
          continue;
        }
        if (static_cast<float>(scalar[i]) != ref.value) {
          report(f, "scalar rounds differently");
        }
        for (std::size_t r = 0; r < result.runtimes.size(); ++r) {
          if (static_cast<float>(result.runtimes[r].sine(x)) != ref.value) {
            std::lock_guard<std::mutex> guard(lock);
            result.runtimeDisagreements[r].push_back(f);
          }
        }
      }
      checked += n;
      // Rounds up to the multiple of 8 the lane functions require: 13 becomes 20 & ~7 = 16. The
      // fill entries are 0.0 in both arrays, so a lane must return +0.0 for them to pass.
      const std::size_t padded = (n + 7) & ~std::size_t{7};
      std::fill(xs.begin() + static_cast<std::ptrdiff_t>(n), xs.begin() + static_cast<std::ptrdiff_t>(padded), 0.0);
      std::fill(scalar.begin() + static_cast<std::ptrdiff_t>(n), scalar.begin() + static_cast<std::ptrdiff_t>(padded),
                0.0);
      sineLanesSse2(xs.data(), lanes.data(), padded);
      compareLanes("sse2", padded);
      // Calling a path the processor or system lacks would end the process with an illegal
      // instruction, so these calls stay behind the detected flags.
      if (cpu.avx2) {
        sineLanesAvx2(xs.data(), lanes.data(), padded);
        compareLanes("avx2", padded);
      }
      if (cpu.avx512f) {
        sineLanesAvx512(xs.data(), lanes.data(), padded);
        compareLanes("avx512f", padded);
      }
    }
    std::lock_guard<std::mutex> guard(lock);
    result.hard += hard;
    result.checked += checked;
  };

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < result.threads; ++t) {
    threads.emplace_back(worker);
  }
  for (auto& t : threads) {
    t.join();
  }
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Threads append in whatever order they finish, so sorting is what makes the lists repeatable
  // and comparable with the sorted output of reached.
  for (auto& list : result.runtimeDisagreements) {
    std::sort(list.begin(), list.end());
  }
  std::sort(result.undecided.begin(), result.undecided.end());
  std::sort(result.hardArguments.begin(), result.hardArguments.end());
  return result;
}

std::string describe(float x) {
  char text[96];
  // The hexadecimal form is exact and can be pasted into the argument lists; nine significant
  // digits are enough to identify a float uniquely.
  std::snprintf(text, sizeof text, "%a (%.9g)", static_cast<double>(x), static_cast<double>(x));
  return text;
}

class SineExhaustive : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The sweep runs once for the whole suite, and the static keeps its result alive for every
    // test that reads it through the pointer.
    static SweepResult sweep = runSweep();
    result = &sweep;
    std::string paths;
    for (const auto& p : sweep.paths) {
      paths += " " + p;
    }
    std::printf("checked %" PRIu64 " arguments (every %u. float up to %s) on%s in %.1f s with %u threads\n",
                sweep.checked, sweep.stride, describe(kMaxLfoArgument).c_str(), paths.c_str(), sweep.seconds,
                sweep.threads);
    // The 2^-46 in this text is written out by hand and has to follow kHardDistance if that
    // changes.
    std::printf("%" PRIu64 " arguments have a sine within 2^-46 of a single rounding boundary:\n", sweep.hard);
    for (float x : sweep.hardArguments) {
      std::printf("  %s\n", describe(x).c_str());
    }
    for (std::size_t r = 0; r < sweep.runtimes.size(); ++r) {
      std::printf("%s rounds differently at %zu arguments:\n", sweep.runtimes[r].name,
                  sweep.runtimeDisagreements[r].size());
      for (float x : sweep.runtimeDisagreements[r]) {
        std::printf("  %s\n", describe(x).c_str());
      }
    }
  }
  static const SweepResult* result;
};

const SweepResult* SineExhaustive::result = nullptr;

TEST_F(SineExhaustive, ReferenceDecidesEveryArgument) {
  for (float x : result->undecided) {
    ADD_FAILURE() << "the reference cannot decide the rounding at " << describe(x);
  }
  // A full sweep checks the quotient plus one, so this fails if even one argument was left out.
  EXPECT_GT(result->checked, kMaxLfoArgumentBits / result->stride);
}

TEST_F(SineExhaustive, EveryPathRoundsLikeTheCorrectlyRoundedSine) {
  for (const auto& f : result->wrong) {
    ADD_FAILURE() << f.what << " at " << describe(f.x);
  }
  EXPECT_EQ(result->wrongCount, 0u);
}

/// The entries of a list this sweep's stride reaches, sorted.
std::vector<float> reached(const std::vector<float>& list, std::uint32_t stride) {
  std::vector<float> out;
  for (float x : list) {
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // The sweep visits only bit patterns divisible by the stride. The first hard argument,
    // 0x1.d12ecep-12f, has the pattern 971544423, which leaves 86 when divided by 97, so a stride
    // of 97 drops it from the expectation.
    if (bits % stride == 0) {
      out.push_back(x);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(SineExhaustive, HardArgumentsAreTheListedOnes) {
  // The list feeds the MPFR check and the per-build checks; it must stay complete.
  const std::vector<float> listed(std::begin(kHardArguments), std::end(kHardArguments));
  // Equality works both ways: an unlisted hard argument fails, and so does a listed one the sweep
  // no longer finds.
  EXPECT_EQ(result->hardArguments, reached(listed, result->stride));
}

TEST_F(SineExhaustive, RuntimeSineDisagreesOnlyWhereListed) {
  for (std::size_t r = 0; r < result->runtimes.size(); ++r) {
    // With an empty list, a single disagreement in that runtime fails the test.
    EXPECT_EQ(result->runtimeDisagreements[r], reached(*result->runtimes[r].known, result->stride))
        << result->runtimes[r].name;
  }
}

}  // namespace
}  // namespace vastrel::test::sine
