#include "tools/render/canvas.h"

// Only this file writes PNGs, so the header-only library is compiled here, private to it.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>

namespace vastrel::render {
namespace {

std::uint8_t mix(std::uint8_t under, std::uint8_t over, float alpha) {
  const float value = static_cast<float>(under) + (static_cast<float>(over) - static_cast<float>(under)) * alpha;
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

/// Coverage of a pixel whose centre lies `distance` from a shape's edge (negative inside): a
/// one-pixel ramp, which is what box-filtering an edge gives.
float edgeCoverage(float distance) { return std::clamp(0.5f - distance, 0.0f, 1.0f); }

// Projects the point onto the segment and limits t to its ends, which is what gives lines round
// caps. For (0,0)-(10,0) and the point (13,4), t is 1.3, becomes 1, and the distance is 5.
float segmentDistance(float px, float py, float x0, float y0, float x1, float y1) {
  const float dx = x1 - x0;
  const float dy = y1 - y0;
  const float lengthSquared = dx * dx + dy * dy;
  float t = 0.0f;
  // A segment of zero length keeps t at 0, which avoids dividing by zero and turns it into a dot.
  if (lengthSquared > 0.0f) t = std::clamp(((px - x0) * dx + (py - y0) * dy) / lengthSquared, 0.0f, 1.0f);
  const float ex = px - (x0 + t * dx);
  const float ey = py - (y0 + t * dy);
  return std::sqrt(ex * ex + ey * ey);
}

}  // namespace

// Rows are packed without padding, three bytes per pixel; encodePng() relies on this for its
// stride.
Canvas::Canvas(int width, int height, Color background)
    : w(width), h(height), pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) {
  for (std::size_t i = 0; i < pixels.size(); i += 3) {
    pixels[i] = background.r;
    pixels[i + 1] = background.g;
    pixels[i + 2] = background.b;
  }
}

void Canvas::blend(int x, int y, Color color, float alpha) {
  // This test must come before the index is computed: shapes may hang over the border, and a
  // negative x would otherwise land in another row or before the buffer.
  if (x < 0 || y < 0 || x >= w || y >= h || alpha <= 0.0f) return;
  alpha = std::min(alpha, 1.0f);
  std::uint8_t* p =
      &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3];
  p[0] = mix(p[0], color.r, alpha);
  p[1] = mix(p[1], color.g, alpha);
  p[2] = mix(p[2], color.b, alpha);
}

void Canvas::fillRect(int x0, int y0, int x1, int y1, Color color, float alpha) {
  // Clipping the loop bounds keeps a huge rectangle cheap; an empty or reversed one draws nothing.
  for (int y = std::max(0, y0); y < std::min(h, y1); ++y) {
    for (int x = std::max(0, x0); x < std::min(w, x1); ++x) blend(x, y, color, alpha);
  }
}

// Needs 0 <= x < width() and 0 <= y < height(); unlike blend(), it does not test them.
Color Canvas::pixel(int x, int y) const {
  const std::uint8_t* p =
      &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3];
  return {p[0], p[1], p[2]};
}

// The bounds start inverted, so the first covered pixel sets all four and painting an untouched
// mask loops zero times.
CoverageMask::CoverageMask(int width, int height)
    : w(width),
      h(height),
      coverage(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0.0f),
      minX(width),
      minY(height),
      maxX(-1),
      maxY(-1) {}

void CoverageMask::cover(int x, int y, float amount) {
  if (x < 0 || y < 0 || x >= w || y >= h || amount <= 0.0f) return;
  float& cell = coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
  cell = std::max(cell, amount);
  // Every non-zero cell must stay inside these bounds, since paint() clears nothing outside them.
  minX = std::min(minX, x);
  maxX = std::max(maxX, x);
  minY = std::min(minY, y);
  maxY = std::max(maxY, y);
}

// Pixel centres sit at integer + 0.5, so a shape drawn at (10, 10) covers the pixel at 9.5..10.5.
void CoverageMask::line(float x0, float y0, float x1, float y1, float thickness) {
  // The box reaches one pixel past the stroke so that the soft edge is not cut off.
  const float half = 0.5f * thickness;
  const int left = static_cast<int>(std::floor(std::min(x0, x1) - half - 1.0f));
  const int right = static_cast<int>(std::ceil(std::max(x0, x1) + half + 1.0f));
  const int top = static_cast<int>(std::floor(std::min(y0, y1) - half - 1.0f));
  const int bottom = static_cast<int>(std::ceil(std::max(y0, y1) + half + 1.0f));
  for (int y = std::max(0, top); y <= std::min(h - 1, bottom); ++y) {
    for (int x = std::max(0, left); x <= std::min(w - 1, right); ++x) {
      // A thickness of 0.4 is measured as one pixel wide and then scaled: a pixel centred on the
      // line gets 1.0 * 0.4 = 0.4. At thickness 2, a centre 1 pixel away gets 0.5.
      const float d = segmentDistance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, x0, y0, x1, y1);
      // Lines thinner than a pixel fade instead of breaking up.
      cover(x, y, edgeCoverage(d - std::max(half, 0.5f)) * std::min(1.0f, thickness));
    }
  }
}

// Fewer than two points draw nothing, and surplus values in the longer vector are ignored.
void CoverageMask::polyline(const std::vector<float>& xs, const std::vector<float>& ys, float thickness) {
  for (std::size_t i = 1; i < xs.size() && i < ys.size(); ++i) line(xs[i - 1], ys[i - 1], xs[i], ys[i], thickness);
}

void CoverageMask::ring(float cx, float cy, float radius, float thickness) {
  const float half = 0.5f * thickness;
  // The extra pixel allows for the soft edge and for the centre being truncated to an integer
  // below.
  const int reach = static_cast<int>(std::ceil(radius + half + 1.0f));
  for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; ++y) {
    for (int x = static_cast<int>(cx) - reach; x <= static_cast<int>(cx) + reach; ++x) {
      const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      // The distance to the outline is negative within the band: with radius 10 and thickness 2, a
      // centre 11 away gets 0.5. Pixels off the mask are dropped by cover().
      cover(x, y, edgeCoverage(std::fabs(d - radius) - half));
    }
  }
}

void CoverageMask::disc(float cx, float cy, float radius) {
  const int reach = static_cast<int>(std::ceil(radius + 1.0f));
  for (int y = static_cast<int>(cy) - reach; y <= static_cast<int>(cy) + reach; ++y) {
    for (int x = static_cast<int>(cx) - reach; x <= static_cast<int>(cx) + reach; ++x) {
      const float d = std::hypot(static_cast<float>(x) + 0.5f - cx, static_cast<float>(y) + 0.5f - cy);
      cover(x, y, edgeCoverage(d - radius));
    }
  }
}

void CoverageMask::paint(Canvas& canvas, Color color, float alpha) {
  for (int y = minY; y <= maxY; ++y) {
    for (int x = minX; x <= maxX; ++x) {
      float& cell = coverage[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)];
      canvas.blend(x, y, color, cell * alpha);
      // Clearing each cell as it is blended saves a second pass and keeps this shape out of the
      // next colour.
      cell = 0.0f;
    }
  }
  minX = w;
  minY = h;
  maxX = -1;
  maxY = -1;
}

std::vector<unsigned char> encodePng(const Canvas& canvas) {
  std::vector<unsigned char> bytes;
  // The lambda captures nothing so that it converts to the C callback type; the vector travels
  // through `context` instead. The encoder's chunk is copied because its memory is not ours to
  // keep.
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<unsigned char>*>(context);
    const auto* begin = static_cast<const unsigned char*>(data);
    out->insert(out->end(), begin, begin + size);
  };
  stbi_write_png_to_func(append, &bytes, canvas.width(), canvas.height(), 3, canvas.rgb().data(), canvas.width() * 3);
  return bytes;
}

}  // namespace vastrel::render
