// Colours as the views set them: straight (not premultiplied) 8-bit channels.
// Threads: plain values and functions of them, [any] thread; nothing here is shared.
#pragma once

#include <cstdint>

struct CColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  std::uint8_t alpha = 255;
  /// Same four channels.
  bool operator==(const CColor& other) const {
    return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
  }
};

inline constexpr CColor kBlackCColor{0, 0, 0, 255};
inline constexpr CColor kWhiteCColor{255, 255, 255, 255};
inline constexpr CColor kTransparentCColor{0, 0, 0, 0};
