// The frame's picture: one premultiplied 32-bit buffer that every view draws into, with the clip
// rectangle the drawing is limited to. A backend only copies rectangles out of it.
// Threads: one object is used by one thread at a time, in the editor the [ui] thread.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/draw/image.h"
#include "toolkit/draw/irect.h"

namespace vastrel::toolkit {

class PixelBuffer {
public:
  /// Larger sides are cut to this, so that a nonsense frame size cannot ask for gigabytes.
  static constexpr int kMaxSide = 4096;

  /// An opaque black buffer; negative sizes count as 0.
  PixelBuffer(int width, int height);

  /// Width in pixels.
  int width() const { return bufferWidth; }
  /// Height in pixels.
  int height() const { return bufferHeight; }
  /// The whole buffer as a rectangle.
  IRect bounds() const { return {0, 0, bufferWidth, bufferHeight}; }
  /// The whole buffer for a backend to copy from.
  PixelView view() const;
  /// The pixel at x, y; 0 outside the buffer.
  std::uint32_t pixel(int x, int y) const;

  /// Limits all drawing to `rect` (cut to the buffer).
  void setClip(const IRect& rect);
  /// The rectangle drawing is limited to.
  const IRect& clip() const { return clipRect; }

  /// Source-over of one premultiplied colour over `rect`.
  void fillRect(const IRect& rect, std::uint32_t color);
  /// A one-pixel outline just inside `rect`.
  void frameRect(const IRect& rect, std::uint32_t color);
  /// Source-over of the part `source` of `image` with its top-left corner at destX, destY.
  void drawImage(const Image& image, const IRect& source, int destX, int destY);
  /// Source-over of `color` scaled by an 8-bit coverage mask (antialiased glyphs).
  void drawMask(const std::uint8_t* mask, int maskWidth, int maskHeight, int destX, int destY, std::uint32_t color);

private:
  /// First pixel of row y.
  std::uint32_t* row(int y) {
    return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bufferWidth);
  }

  int bufferWidth = 0;
  int bufferHeight = 0;
  std::vector<std::uint32_t> pixels;
  IRect clipRect;
};

}  // namespace vastrel::toolkit
