// Test signals and bit-for-bit comparison shared by the tests that render one build against
// another: the same seeded noise everywhere, the first differing sample, and the rate and block
// length a rendering case runs at.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

namespace vastrel::test::support {

/// Uniform noise in -0.5 .. 0.5 from a fixed seed, so every run feeds the same signal.
inline std::vector<float> noise(std::size_t frames, std::uint32_t seed) {
  std::vector<float> samples(frames);
  std::uint32_t state = seed;
  for (float& sample : samples) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    sample = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
  }
  return samples;
}

/// Index of the first sample whose bits differ (the shorter one's length if one is a prefix of
/// the other), or -1.
inline long long firstDifference(const std::vector<float>& a, const std::vector<float>& b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i)
    if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return static_cast<long long>(i);
  return a.size() == b.size() ? -1 : static_cast<long long>(common);
}

/// A rendering case: the rate and the host's block length.
struct RenderCase {
  double rate;
  std::uint32_t block;
};

inline void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.rate << " Hz, blocks of " << c.block; }

}  // namespace vastrel::test::support
