// The double-double reference, and the engine's sine, against MPFR at 256 bits: on a large sample
// of the LFO's arguments, and on the hard ones: those whose sine lies closest to a single
// rounding boundary and those where a C runtime rounds differently.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/sine.h"
#include "tests/sine/hard_arguments.h"
#include "tests/sine/lfo_arguments.h"
#include "tests/sine/reference_sine.h"
#include "tests/sine/runtime_sine_disagreements.h"

namespace vastrel::test::sine {
namespace {

float floatFromBits(std::uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

std::uint32_t bitsOf(float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

/// sin(x) to 256 bits, with its correctly rounded double.
class Exact {
public:
  Exact() { mpfr_inits2(256, x_, s_, t_, static_cast<mpfr_ptr>(nullptr)); }
  ~Exact() { mpfr_clears(x_, s_, t_, static_cast<mpfr_ptr>(nullptr)); }
  Exact(const Exact&) = delete;
  Exact& operator=(const Exact&) = delete;

  /// Returns the correctly rounded double; relativeError receives |hi + lo - sin x| / |sin x|.
  double sine(double x, DoubleDouble approx, double& relativeError) {
    mpfr_set_d(x_, x, MPFR_RNDN);
    mpfr_sin(s_, x_, MPFR_RNDN);
    mpfr_set_d(t_, approx.hi, MPFR_RNDN);
    mpfr_add_d(t_, t_, approx.lo, MPFR_RNDN);
    mpfr_sub(t_, t_, s_, MPFR_RNDN);
    if (mpfr_zero_p(s_)) {
      relativeError = mpfr_zero_p(t_) ? 0.0 : 1.0;
    } else {
      mpfr_div(t_, t_, s_, MPFR_RNDN);
      relativeError = std::fabs(mpfr_get_d(t_, MPFR_RNDN));
    }
    return mpfr_get_d(s_, MPFR_RNDN);
  }

private:
  mpfr_t x_, s_, t_;
};

/// The LFO's range: random bit patterns (mostly tiny angles), random values (mostly large
/// ones), and every float within 4096 steps of 0, pi/2, pi, 3pi/2, 2pi and 5pi/2, where the
/// sine is 0 or its slope is.
std::vector<float> sampleArguments() {
  std::vector<float> xs;
  std::mt19937_64 random(20261218);
  std::uniform_int_distribution<std::uint32_t> bits(0, kMaxLfoArgumentBits);
  std::uniform_real_distribution<double> value(0.0, static_cast<double>(kMaxLfoArgument));
  for (int i = 0; i < (1 << 20); ++i) {
    xs.push_back(floatFromBits(bits(random)));
    xs.push_back(static_cast<float>(value(random)));
  }
  for (int q = 0; q <= 5; ++q) {
    const std::uint32_t centre = bitsOf(static_cast<float>(q * 1.5707963267948966));
    for (int d = -4096; d <= 4096; ++d) {
      const std::int64_t b = static_cast<std::int64_t>(centre) + d;
      if (b >= 0 && b <= kMaxLfoArgumentBits) {
        xs.push_back(floatFromBits(static_cast<std::uint32_t>(b)));
      }
    }
  }
  return xs;
}

/// Checks xs in parallel; returns the largest relative error of the reference and, through
/// failures, the first problem each thread met.
double checkArguments(const std::vector<float>& xs, std::vector<std::string>& failures) {
  const unsigned threadCount = std::max(1u, std::thread::hardware_concurrency());
  std::vector<double> worst(threadCount, 0.0);
  std::vector<std::string> problems(threadCount);
  auto work = [&](unsigned t) {
    // MPFR keeps its constants (pi for the reduction) per thread until told to let them go.
    struct ThreadCaches {
      ~ThreadCaches() { mpfr_free_cache(); }
    } caches;
    Exact exact;
    for (std::size_t i = t; i < xs.size(); i += threadCount) {
      const double x = xs[i];
      const DoubleDouble ref = referenceSine(x);
      double error = 0;
      const double rounded = exact.sine(x, ref, error);
      worst[t] = std::max(worst[t], error);
      const RoundedSine single = correctlyRoundedSingle(x);
      std::string problem;
      if (error > kReferenceErrorBound / 4) {
        problem = "reference error 2^" + std::to_string(std::log2(error));
      } else if (!single.decided) {
        problem = "reference undecided";
      } else if (single.value != static_cast<float>(rounded)) {
        problem = "reference rounds to the wrong single";
      } else if (static_cast<float>(engine::lfoSine(x)) != static_cast<float>(rounded)) {
        problem = "engine's sine rounds to the wrong single";
      }
      if (!problem.empty()) {
        char where[64];
        std::snprintf(where, sizeof where, " at %a", x);
        problems[t] = problem + where;
        return;
      }
    }
  };
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < threadCount; ++t) {
    threads.emplace_back(work, t);
  }
  for (auto& thread : threads) {
    thread.join();
  }
  for (const auto& p : problems) {
    if (!p.empty()) {
      failures.push_back(p);
    }
  }
  return *std::max_element(worst.begin(), worst.end());
}

TEST(SineReference, MatchesMpfrOnASampleOfTheLfoRange) {
  const std::vector<float> xs = sampleArguments();
  std::vector<std::string> failures;
  const double worst = checkArguments(xs, failures);
  for (const auto& f : failures) {
    ADD_FAILURE() << f;
  }
  std::printf("%zu arguments, largest relative error of the reference 2^%.1f\n", xs.size(), std::log2(worst));
}

TEST(SineReference, MatchesMpfrOnTheHardArguments) {
  std::vector<float> xs(std::begin(kHardArguments), std::end(kHardArguments));
  xs.push_back(kMaxLfoArgument);
  xs.insert(xs.end(), kLinkedSineDisagreements.begin(), kLinkedSineDisagreements.end());
  std::vector<std::string> failures;
  checkArguments(xs, failures);
  for (const auto& f : failures) {
    ADD_FAILURE() << f;
  }
}

}  // namespace
}  // namespace vastrel::test::sine
