#include "toolkit/cdrawcontext.h"

#include <cmath>

#include "toolkit/draw/blend.h"
#include "toolkit/draw/font.h"
#include "toolkit/draw/pixelbuffer.h"

namespace vastrel::toolkit {

namespace {

// Far beyond any window, small enough that right - left cannot overflow.
constexpr double kCoordLimit = 1 << 24;

int toPixel(double value, bool roundUp) {
  if (std::isnan(value)) return 0;
  const double whole = roundUp ? std::ceil(value) : std::floor(value);
  // Held to the range before the cast, because converting a double that does not fit an int is
  // undefined; infinities end at plus or minus 16777216.
  return static_cast<int>(std::fmax(-kCoordLimit, std::fmin(kCoordLimit, whole)));
}

}  // namespace

IRect toPixelRect(const CRect& rect) {
  // Edges 10.2 and 19.5 become 10 and 20, so pixels covered in part are included.
  return {toPixel(rect.left, false), toPixel(rect.top, false), toPixel(rect.right, true), toPixel(rect.bottom, true)};
}

std::uint32_t toPixel(const CColor& color) { return premultiplied(color.red, color.green, color.blue, color.alpha); }

}  // namespace vastrel::toolkit

using vastrel::toolkit::toPixelRect;

void CDrawContext::setClipRect(const CRect& rect) { buffer.setClip(toPixelRect(rect)); }

CRect CDrawContext::getClipRect() const {
  const auto& clip = buffer.clip();
  return CRect(clip.left, clip.top, clip.right, clip.bottom);
}

void CDrawContext::fillRect(const CRect& rect, const CColor& color) {
  buffer.fillRect(toPixelRect(rect), vastrel::toolkit::toPixel(color));
}

void CDrawContext::frameRect(const CRect& rect, const CColor& color) {
  buffer.frameRect(toPixelRect(rect), vastrel::toolkit::toPixel(color));
}

void CDrawContext::drawImage(const vastrel::toolkit::Image& image, const CRect& dest, const CPoint& offset) {
  const vastrel::toolkit::IRect to = toPixelRect(dest);
  const vastrel::toolkit::IRect from = toPixelRect(CRect(offset.x, offset.y, offset.x, offset.y));
  // The source is as big as the destination; drawImage cuts it to the picture and the clip.
  buffer.drawImage(image, {from.left, from.top, from.left + to.width(), from.top + to.height()}, to.left, to.top);
}

void CDrawContext::drawString(const char* text, const CRect& box, const CColor& color, CCoord fontSize,
                              const char* fontFamily) {
  if (!text || !*text) return;
  const auto& font = vastrel::toolkit::Font::systemFont(fontFamily ? fontFamily : vastrel::toolkit::kDefaultFontFamily);
  font.drawCentered(buffer, text, toPixelRect(box), std::isnan(fontSize) ? 0.0 : fontSize,
                    vastrel::toolkit::toPixel(color));
}
