// What a view draws with: the frame's pixel buffer seen through the current clip rectangle.
// Threads: everything here is [ui], the thread that opened the editor.
#pragma once

#include "toolkit/ccolor.h"
#include "toolkit/cgeometry.h"
#include "toolkit/draw/image.h"
#include "toolkit/draw/irect.h"

namespace vastrel::toolkit {
class PixelBuffer;

/// Whole pixels for a rectangle: edges rounded outwards, NaN taken as 0 and far-off values held
/// to a range where width and height still fit an int.
IRect toPixelRect(const CRect& rect);
/// Premultiplied word for a straight colour.
std::uint32_t toPixel(const CColor& color);
}  // namespace vastrel::toolkit

class CDrawContext {
public:
  /// Draws into `buffer`, which outlives the context.
  explicit CDrawContext(vastrel::toolkit::PixelBuffer& buffer) : buffer(buffer) {}

  /// Limits drawing to `rect`, inside the buffer.
  void setClipRect(const CRect& rect);
  /// The rectangle drawing is limited to now.
  CRect getClipRect() const;

  /// Blends `color` over the whole of `rect`.
  void fillRect(const CRect& rect, const CColor& color);
  /// A one-pixel outline just inside `rect`.
  void frameRect(const CRect& rect, const CColor& color);
  /// The part of `image` from `offset` on, cut to `dest`'s size, placed at `dest`'s top-left corner.
  void drawImage(const vastrel::toolkit::Image& image, const CRect& dest, const CPoint& offset);
  /// `text` centred both ways in `box`, in the named font at `fontSize` pixels per em.
  void drawString(const char* text, const CRect& box, const CColor& color, CCoord fontSize, const char* fontFamily);

  /// The buffer underneath, for the frame.
  vastrel::toolkit::PixelBuffer& pixelBuffer() { return buffer; }

private:
  vastrel::toolkit::PixelBuffer& buffer;
};
