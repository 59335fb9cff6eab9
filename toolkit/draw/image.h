// A decoded picture in the renderer's pixel format.
// Threads: plain values and functions of them, [any] thread; nothing here is shared.
#pragma once

#include <cstdint>
#include <vector>

namespace vastrel::toolkit {

/// Premultiplied 0xAARRGGBB pixels, row by row, no padding.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  /// True for a picture with no pixels.
  bool empty() const { return width <= 0 || height <= 0; }
  /// The pixel at x, y; transparent outside the picture.
  std::uint32_t at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
};

/// Read-only view of pixels owned elsewhere: premultiplied 0xAARRGGBB words, rows `stride` words apart.
struct PixelView {
  const std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

}  // namespace vastrel::toolkit
