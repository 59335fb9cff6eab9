// Premultiplied 0xAARRGGBB arithmetic shared by every drawing operation.
// Threads: plain values and functions of them, [any] thread; nothing here is shared.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vastrel::toolkit {

/// x * y / 255, rounded to nearest; exact for 0..255 inputs.
constexpr std::uint32_t mulDiv255(std::uint32_t x, std::uint32_t y) {
  const std::uint32_t t = x * y + 128;
  return (t + (t >> 8)) >> 8;
}

/// One premultiplied word from straight 8-bit channels.
constexpr std::uint32_t premultiplied(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
  return (a << 24) | (mulDiv255(r, a) << 16) | (mulDiv255(g, a) << 8) | mulDiv255(b, a);
}

/// Scales every channel of a premultiplied word by coverage / 255 (antialiased edges).
constexpr std::uint32_t scaled(std::uint32_t color, std::uint32_t coverage) {
  return (mulDiv255(color >> 24, coverage) << 24) | (mulDiv255((color >> 16) & 0xFF, coverage) << 16) |
         (mulDiv255((color >> 8) & 0xFF, coverage) << 8) | mulDiv255(color & 0xFF, coverage);
}

/// Porter-Duff source-over of premultiplied words.
constexpr std::uint32_t sourceOver(std::uint32_t src, std::uint32_t dst) {
  const std::uint32_t alpha = src >> 24;
  if (alpha == 255) return src;
  const std::uint32_t keep = 255 - alpha;
  std::uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    // A malformed source (colour above its alpha) could overflow a channel; saturate instead.
    const std::uint32_t channel = ((src >> shift) & 0xFF) + mulDiv255((dst >> shift) & 0xFF, keep);
    out |= std::min<std::uint32_t>(channel, 255) << shift;
  }
  return out;
}

}  // namespace vastrel::toolkit
