// A picture as the tests see a screen: what a capture read back and what a comparison expects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vastrel::test::screen {

/// Opaque pixels as 0x00RRGGBB, rows top-down, no padding.
struct Image {
  /// Columns; 0 for an empty image.
  int width = 0;
  /// Rows; 0 for an empty image.
  int height = 0;
  /// width x height words, row after row.
  std::vector<std::uint32_t> pixels;

  /// The pixel at column x, row y.
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  /// The pixel at column x, row y, to change it.
  std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool operator==(const Image&) const = default;
};

}  // namespace vastrel::test::screen
