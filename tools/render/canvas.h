#pragma once

#include <cstdint>
#include <vector>

namespace vastrel::render {

struct Color {
  std::uint8_t r;
  std::uint8_t g;
  std::uint8_t b;
};

/// An RGB picture with source-over blending; the only target the plot draws into.
class Canvas {
public:
  Canvas(int width, int height, Color background);

  int width() const { return w; }
  int height() const { return h; }
  /// Blends `color` over the pixel with the given opacity; pixels outside are ignored.
  void blend(int x, int y, Color color, float alpha);
  /// Fills the pixels whose centres lie in [x0, x1) x [y0, y1).
  void fillRect(int x0, int y0, int x1, int y1, Color color, float alpha = 1.0f);
  Color pixel(int x, int y) const;
  const std::vector<std::uint8_t>& rgb() const { return pixels; }

private:
  int w;
  int h;
  std::vector<std::uint8_t> pixels;
};

/// Per-pixel coverage, built up shape by shape and then painted in one colour. Overlapping
/// shapes keep the larger coverage instead of adding up, so a polyline has no dark knots at its
/// joints and a curve that crosses itself keeps one tone.
class CoverageMask {
public:
  CoverageMask(int width, int height);

  /// A segment with round caps, `thickness` pixels wide, antialiased by distance.
  void line(float x0, float y0, float x1, float y1, float thickness);
  void polyline(const std::vector<float>& xs, const std::vector<float>& ys, float thickness);
  /// A circle outline of radius r.
  void ring(float cx, float cy, float radius, float thickness);
  void disc(float cx, float cy, float radius);
  /// Blends the covered pixels into the canvas and clears the mask.
  void paint(Canvas& canvas, Color color, float alpha = 1.0f);

private:
  void cover(int x, int y, float amount);

  int w;
  int h;
  std::vector<float> coverage;
  int minX;
  int minY;
  int maxX;
  int maxY;
};

/// The PNG file's bytes.
std::vector<unsigned char> encodePng(const Canvas& canvas);

}  // namespace vastrel::render
