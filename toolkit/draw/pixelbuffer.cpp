/*
 * Draws into a row-by-row array of premultiplied pixels by blending each source pixel over the one
 * already there. Fills, pictures and coverage masks first cut their target to the clip rectangle,
 * which itself never reaches past the buffer, so the inner loops index rows without further
 * checks. Outlines are built from fills.
 */
#include "toolkit/draw/pixelbuffer.h"

#include <algorithm>

#include "toolkit/draw/blend.h"

namespace vastrel::toolkit {

namespace {

constexpr std::uint32_t kOpaqueBlack = 0xFF000000u;

int clampSide(int side) { return std::clamp(side, 0, PixelBuffer::kMaxSide); }

}  // namespace

// The members initialise in declaration order: the clamped sides must come first, because the
// pixel count and the initial clip, the whole buffer, are computed from them.
PixelBuffer::PixelBuffer(int width, int height)
    : bufferWidth(clampSide(width)),
      bufferHeight(clampSide(height)),
      pixels(static_cast<std::size_t>(bufferWidth) * static_cast<std::size_t>(bufferHeight), kOpaqueBlack),
      clipRect(bounds()) {}

// The view borrows the pixels, so it must not outlive the buffer. Rows have no padding, hence the
// stride equals the width.
PixelView PixelBuffer::view() const {
  return {pixels.empty() ? nullptr : pixels.data(), bufferWidth, bufferHeight, bufferWidth};
}

std::uint32_t PixelBuffer::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= bufferWidth || y >= bufferHeight) return 0;
  return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(bufferWidth) + static_cast<std::size_t>(x)];
}

void PixelBuffer::setClip(const IRect& rect) { clipRect = intersect(rect, bounds()); }

void PixelBuffer::fillRect(const IRect& rect, std::uint32_t color) {
  const IRect area = intersect(rect, clipRect);
  // With premultiplied colours, zero alpha adds nothing, so the loops can be skipped.
  if (area.empty() || (color >> 24) == 0) return;
  for (int y = area.top; y < area.bottom; ++y) {
    std::uint32_t* line = row(y);
    for (int x = area.left; x < area.right; ++x) line[x] = sourceOver(color, line[x]);
  }
}

void PixelBuffer::frameRect(const IRect& rect, std::uint32_t color) {
  if (rect.empty()) return;
  fillRect({rect.left, rect.top, rect.right, rect.top + 1}, color);
  // In a rectangle one pixel high the top row is also the bottom row; drawing it again would blend
  // it twice.
  if (rect.height() > 1) fillRect({rect.left, rect.bottom - 1, rect.right, rect.bottom}, color);
  // The side edges leave out the corners already drawn, so no pixel is blended twice.
  fillRect({rect.left, rect.top + 1, rect.left + 1, rect.bottom - 1}, color);
  if (rect.width() > 1) fillRect({rect.right - 1, rect.top + 1, rect.right, rect.bottom - 1}, color);
}

void PixelBuffer::drawImage(const Image& image, const IRect& source, int destX, int destY) {
  if (image.empty()) return;
  // Cut the source to the picture, move the destination with it, then cut both to the clip.
  const IRect src = intersect(source, {0, 0, image.width, image.height});
  if (src.empty()) return;
  // The shift is taken from the uncut source, so cut-off pixels leave a gap instead of sliding the
  // picture: source.left -2 with destX 10 gives shift 12, and picture column 0 lands at x 12.
  const int shiftX = destX - source.left;
  const int shiftY = destY - source.top;
  const IRect dest =
      intersect({src.left + shiftX, src.top + shiftY, src.right + shiftX, src.bottom + shiftY}, clipRect);
  for (int y = dest.top; y < dest.bottom; ++y) {
    const std::uint32_t* in =
        image.pixels.data() + static_cast<std::size_t>(y - shiftY) * static_cast<std::size_t>(image.width);
    std::uint32_t* out = row(y);
    for (int x = dest.left; x < dest.right; ++x) out[x] = sourceOver(in[x - shiftX], out[x]);
  }
}

void PixelBuffer::drawMask(const std::uint8_t* mask, int maskWidth, int maskHeight, int destX, int destY,
                           std::uint32_t color) {
  if (!mask || maskWidth <= 0 || maskHeight <= 0) return;
  const IRect dest = intersect({destX, destY, destX + maskWidth, destY + maskHeight}, clipRect);
  for (int y = dest.top; y < dest.bottom; ++y) {
    // Subtracting the uncut destY keeps mask rows aligned when the clip cuts the top: destY -3
    // makes buffer row 0 read mask row 3.
    const std::uint8_t* in = mask + static_cast<std::size_t>(y - destY) * static_cast<std::size_t>(maskWidth);
    std::uint32_t* out = row(y);
    for (int x = dest.left; x < dest.right; ++x) {
      const std::uint8_t coverage = in[x - destX];
      if (coverage != 0) out[x] = sourceOver(scaled(color, coverage), out[x]);
    }
  }
}

}  // namespace vastrel::toolkit
