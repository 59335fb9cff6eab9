// The angles the LFO can hand to its sine: single(phase * 2pi) and single((phase + 0.25) * 2pi)
// for a float phase in [0, 1), with 2pi the single 6.2831855. Both are monotonic in the phase,
// so every one of them is a float in [0, kMaxLfoArgument].
#pragma once

#include <bit>
#include <cstdint>

namespace vastrel::test::sine {

inline constexpr float kTwoPiSingle = 6.2831855f;
inline constexpr float kLastPhase = 0x1.fffffep-1f;  // the largest float below 1

inline constexpr float sineArgument(float phase) {
  return static_cast<float>(static_cast<double>(phase) * static_cast<double>(kTwoPiSingle));
}
inline constexpr float cosineArgument(float phase) {
  return static_cast<float>((static_cast<double>(phase) + 0.25) * static_cast<double>(kTwoPiSingle));
}

inline constexpr float kMaxLfoArgument = cosineArgument(kLastPhase);
inline constexpr std::uint32_t kMaxLfoArgumentBits = std::bit_cast<std::uint32_t>(kMaxLfoArgument);

}  // namespace vastrel::test::sine
