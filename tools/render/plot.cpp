#include "tools/render/plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace vastrel::render {
namespace {

constexpr Color kBackground{255, 255, 255};
constexpr Color kPanel{246, 247, 249};
constexpr Color kFrame{196, 201, 208};
constexpr Color kGrid{222, 226, 232};
constexpr Color kText{33, 37, 41};
constexpr Color kMuted{98, 105, 114};
constexpr Color kDry = kDryColor;
constexpr Color kWide = kWideColor;
constexpr Color kWarning = kOutOfPhaseColor;

using Box = PlotBox;

constexpr Box kDryBox = kDryPanel;
constexpr Box kWideBox = kWidePanel;
constexpr Box kWidthBox = kWidthPanel;
constexpr float kGonioMargin = 16.0f;
/// Below this many dots a goniometer draws each as a disc instead of toning a density map.
constexpr std::size_t kSparsePoints = 500;

// Below this mid level a window is silence, and a ratio of two rounding noises says nothing.
constexpr float kSilentMid = 1e-5f;

using vastrel::toolkit::decodeUtf8;
using vastrel::toolkit::FontStack;
using vastrel::toolkit::TextMask;

enum class Align { kLeft, kCenter, kRight };

// Sizes below are line heights (ascent plus descent) in pixels; the fonts take pixels per em,
// and a sans face's line is about 1.12 em.
constexpr float kEmPerLine = 0.895f;

/// Blends a text mask with its pen start at (x, y) on the baseline.
void blendMask(Canvas& canvas, const TextMask& mask, int x, int y, Color color) {
  for (int row = 0; row < mask.height; ++row) {
    for (int col = 0; col < mask.width; ++col) {
      const std::uint8_t c = mask.coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(mask.width) +
                                           static_cast<std::size_t>(col)];
      if (c != 0) canvas.blend(x + mask.left + col, y + mask.top + row, color, static_cast<float>(c) / 255.0f);
    }
  }
}

struct Text {
  const PlotFonts& fonts;
  Canvas& canvas;

  void regular(float x, float y, const std::string& s, float px, Color c, Align a = Align::kLeft) const {
    draw(fonts.regular, x, y, decodeUtf8(s), px, c, a);
  }
  void bold(float x, float y, const std::string& s, float px, Color c, Align a = Align::kLeft) const {
    draw(fonts.bold, x, y, decodeUtf8(s), px, c, a);
  }
  /// Reading upwards (turned a quarter left), centred on (x, y), the baseline on the right.
  void upwards(float x, float y, const std::string& s, float px, Color c) const {
    if (!fonts.regular) return;
    const float em = px * kEmPerLine;
    const TextMask mask = fonts.regular.rasterise(decodeUtf8(s), em);
    // Text space (u along the line, v down from the baseline) turns into canvas space as
    // x = v, y = -u, about the middle of the line's box.
    const double middleV = 0.5 * (fonts.regular.descent(em) - fonts.regular.ascent(em));
    const int originX = static_cast<int>(std::lround(x - middleV));
    const int originY = static_cast<int>(std::lround(y + 0.5 * mask.advance));
    for (int row = 0; row < mask.height; ++row) {
      for (int col = 0; col < mask.width; ++col) {
        const std::uint8_t cover = mask.coverage[static_cast<std::size_t>(row) * static_cast<std::size_t>(mask.width) +
                                                 static_cast<std::size_t>(col)];
        if (cover != 0) {
          canvas.blend(originX + mask.top + row, originY - (mask.left + col) - 1, c,
                       static_cast<float>(cover) / 255.0f);
        }
      }
    }
  }
  /// Width of the text as drawn.
  float width(const FontStack& font, const std::u32string& s, float px) const {
    return static_cast<float>(font.measure(s, px * kEmPerLine));
  }
  void draw(const FontStack& font, float x, float y, const std::u32string& s, float px, Color c, Align a) const {
    if (!font || s.empty()) return;
    const TextMask mask = font.rasterise(s, px * kEmPerLine);
    double left = x;
    if (a == Align::kCenter) left -= 0.5 * mask.advance;
    if (a == Align::kRight) left -= mask.advance;
    blendMask(canvas, mask, static_cast<int>(std::lround(left)), static_cast<int>(std::lround(y)), c);
  }
};

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

float percentile(std::vector<float> values, double fraction) {
  if (values.empty()) return 0.0f;
  const auto k = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

/// 1, 2 or 5 times a power of ten, so that `range` gets about `ticks` divisions.
double niceStep(double range, int ticks) {
  if (!(range > 0.0)) return 1.0;
  const double raw = range / ticks;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  const double norm = raw / magnitude;
  const double nice = norm < 1.5 ? 1.0 : norm < 3.0 ? 2.0 : norm < 7.0 ? 5.0 : 10.0;
  return nice * magnitude;
}

/// The first multiple of a nice step at or above `value`, so the top grid line ends the axis.
float niceCeiling(float value, int ticks) {
  const double step = niceStep(value, ticks);
  return static_cast<float>(step * std::ceil(value / step - 1e-9));
}

int decimalsFor(double step) { return step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9)); }

std::string tickLabel(double value, double step) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimalsFor(step), value);
  return text;
}

/// One scale for both goniometers, so the widening shows as a change of shape and not of zoom.
/// A high percentile instead of the maximum keeps one stray click from shrinking the picture.
float commonScale(const FieldRecorder& field) {
  std::vector<float> extents;
  extents.reserve(field.dryPoints().size() + field.widePoints().size());
  for (const auto* points : {&field.dryPoints(), &field.widePoints()}) {
    for (const FieldPoint& p : *points) extents.push_back(std::max(std::fabs(p.side), std::fabs(p.mid)));
  }
  const float scale = percentile(std::move(extents), 0.9995) * 1.05f;
  return scale > 0.0f ? scale : 1.0f;
}

void drawPanelFrame(Canvas& canvas, const Box& box) {
  canvas.fillRect(static_cast<int>(box.x), static_cast<int>(box.y), static_cast<int>(box.right()),
                  static_cast<int>(box.bottom()), kPanel);
  CoverageMask mask(canvas.width(), canvas.height());
  mask.line(box.x, box.y, box.right(), box.y, 1.0f);
  mask.line(box.right(), box.y, box.right(), box.bottom(), 1.0f);
  mask.line(box.right(), box.bottom(), box.x, box.bottom(), 1.0f);
  mask.line(box.x, box.bottom(), box.x, box.y, 1.0f);
  mask.paint(canvas, kFrame);
}

void drawGoniometerGrid(Canvas& canvas, const Box& box) {
  const float cx = box.centreX();
  const float cy = box.centreY();
  const float radius = 0.5f * box.width - kGonioMargin;
  const float diagonal = radius * 0.70710678f;
  CoverageMask mask(canvas.width(), canvas.height());
  mask.line(cx, box.y + 6, cx, box.bottom() - 6, 1.0f);
  mask.line(box.x + 6, cy, box.right() - 6, cy, 1.0f);
  mask.line(cx - diagonal, cy - diagonal, cx + diagonal, cy + diagonal, 1.0f);
  mask.line(cx + diagonal, cy - diagonal, cx - diagonal, cy + diagonal, 1.0f);
  mask.ring(cx, cy, radius, 1.0f);
  mask.ring(cx, cy, 0.5f * radius, 1.0f);
  mask.paint(canvas, kGrid);
}

/// Axis names go on last, on a light patch, so that a wide cloud cannot bury them.
void drawGoniometerLabels(Canvas& canvas, const Text& text, const Box& box) {
  const float cx = box.centreX();
  const float cy = box.centreY();
  const float diagonal = (0.5f * box.width - kGonioMargin) * 0.70710678f;
  auto patch = [&](float x0, float y0, float x1, float y1) {
    canvas.fillRect(static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x1), static_cast<int>(y1), kPanel,
                    0.8f);
  };
  patch(cx + 3, box.y + 4, cx + 34, box.y + 22);
  text.regular(cx + 6, box.y + 18, "Mid", 14, kText);
  patch(box.right() - 38, cy - 20, box.right() - 3, cy - 2);
  text.regular(box.right() - 6, cy - 6, "Side", 14, kText, Align::kRight);
  patch(cx - diagonal - 18, cy - diagonal - 18, cx - diagonal - 2, cy - diagonal);
  text.bold(cx - diagonal - 4, cy - diagonal - 3, "L", 14, kText, Align::kRight);
  patch(cx + diagonal + 2, cy - diagonal - 18, cx + diagonal + 18, cy - diagonal);
  text.bold(cx + diagonal + 4, cy - diagonal - 3, "R", 14, kText);
}

/// The dots are splatted into a density map and toned by it, so that dense centres read as solid
/// colour and the sparse fringe stays visible instead of disappearing under a thousand overdraws.
void drawDensity(Canvas& canvas, const Box& box, const std::vector<FieldPoint>& points, float scale, Color color) {
  const int w = static_cast<int>(box.width);
  const int h = static_cast<int>(box.height);
  std::vector<float> density(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0.0f);
  // The panel's shorter side sets the scale, and a dot beyond it (the few past the percentile the
  // scale is taken at) is drawn on the panel's inner edge: the cloud is never cut off.
  const float pixelsPerUnit = (0.5f * std::min(box.width, box.height) - kGonioMargin) / scale;
  const auto pinned = [&](float value, float low, float high) { return std::clamp(value, low, high); };
  if (points.size() < kSparsePoints) {
    // So few dots (a very short file) would be lone faint pixels: each is drawn as a small disc.
    constexpr float kRadius = 2.0f;
    CoverageMask mask(canvas.width(), canvas.height());
    for (const FieldPoint& p : points) {
      const float x = pinned(box.centreX() - p.side * pixelsPerUnit, box.x + kRadius, box.right() - kRadius);
      const float y = pinned(box.centreY() - p.mid * pixelsPerUnit, box.y + kRadius, box.bottom() - kRadius);
      mask.disc(x, y, kRadius);
    }
    mask.paint(canvas, color);
    return;
  }
  auto add = [&](int x, int y, float amount) {
    if (x >= 0 && y >= 0 && x < w && y < h) density[static_cast<std::size_t>(y * w + x)] += amount;
  };
  for (const FieldPoint& p : points) {
    // The left channel lies towards the left, as on a hardware goniometer.
    const float fx = pinned(0.5f * box.width - p.side * pixelsPerUnit - 0.5f, 1.0f, static_cast<float>(w) - 3.0f);
    const float fy = pinned(0.5f * box.height - p.mid * pixelsPerUnit - 0.5f, 1.0f, static_cast<float>(h) - 3.0f);
    const int x = static_cast<int>(std::floor(fx));
    const int y = static_cast<int>(std::floor(fy));
    const float ax = fx - static_cast<float>(x);
    const float ay = fy - static_cast<float>(y);
    add(x, y, (1 - ax) * (1 - ay));
    add(x + 1, y, ax * (1 - ay));
    add(x, y + 1, (1 - ax) * ay);
    add(x + 1, y + 1, ax * ay);
  }
  std::vector<float> occupied;
  for (float d : density) {
    if (d > 0.0f) occupied.push_back(d);
  }
  // Toned against a high percentile of the occupied pixels, so a dense core still shows its
  // shape instead of saturating into one blot.
  const float reference = std::max(percentile(std::move(occupied), 0.97), 1e-6f);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const float d = density[static_cast<std::size_t>(y * w + x)];
      if (d > 0.0f) {
        const float alpha = 0.12f + 0.88f * std::min(1.0f, std::sqrt(d / reference));
        canvas.blend(static_cast<int>(box.x) + x, static_cast<int>(box.y) + y, color, alpha);
      }
    }
  }
}

void drawGoniometer(Canvas& canvas, const Text& text, const Box& box, const std::vector<FieldPoint>& points,
                    float scale, Color color, const std::string& title, double correlation) {
  text.bold(box.x, box.y - 12, title, 20, color);
  drawPanelFrame(canvas, box);
  drawGoniometerGrid(canvas, box);
  drawDensity(canvas, box, points, scale, color);
  drawGoniometerLabels(canvas, text, box);
  const std::string value = std::isnan(correlation) ? std::string("n/a") : format("%+.2f", correlation);
  text.regular(box.x, box.bottom() + 24, "L/R correlation " + value, 15, kText);
}

/// Joins runs of `factor` windows into one, from their mean squares, so that a long file still
/// gets a curve of at most about one point per pixel instead of a solid band.
std::vector<WidthWindow> mergeWindows(const std::vector<WidthWindow>& windows, std::size_t factor) {
  if (factor <= 1) return windows;
  std::vector<WidthWindow> merged;
  for (std::size_t start = 0; start < windows.size(); start += factor) {
    const std::size_t end = std::min(windows.size(), start + factor);
    double mid = 0.0;
    double side = 0.0;
    for (std::size_t i = start; i < end; ++i) {
      mid += static_cast<double>(windows[i].midRms) * windows[i].midRms;
      side += static_cast<double>(windows[i].sideRms) * windows[i].sideRms;
    }
    const auto n = static_cast<double>(end - start);
    merged.push_back({static_cast<float>(std::sqrt(mid / n)), static_cast<float>(std::sqrt(side / n))});
  }
  return merged;
}

/// Side over mid per window: NaN where the window was silent, +inf where only the mid was (the
/// extreme of anti-phase, which must show as the worst case and not vanish as a gap).
std::vector<float> widthSeries(const std::vector<WidthWindow>& windows) {
  std::vector<float> series;
  series.reserve(windows.size());
  for (const WidthWindow& w : windows) {
    if (w.midRms > kSilentMid) {
      series.push_back(w.sideRms / w.midRms);
    } else if (w.sideRms > kSilentMid) {
      series.push_back(std::numeric_limits<float>::infinity());
    } else {
      series.push_back(std::nanf(""));
    }
  }
  return series;
}

/// The top of the scale: a little above the largest in-phase value, so no peak touches the
/// frame, ignoring what lies beyond kOutOfPhaseWidth (it is pinned to the top instead).
float scaleTop(const std::vector<float>& a, const std::vector<float>& b) {
  float largest = 0.0f;
  for (const auto* series : {&a, &b}) {
    for (float v : *series) {
      if (v <= kOutOfPhaseWidth) largest = std::max(largest, v);  // false for NaN
    }
  }
  return niceCeiling(std::max(largest * 1.04f, 0.1f), 5);
}

/// Where the curve runs above its scale: on the frame's inner edge, with the line whole.
constexpr float kPinnedInset = 2.5f;

float curveY(const Box& box, float value, float top) {
  if (value > top) return box.y + kPinnedInset;
  return box.bottom() - value / top * box.height;
}

float timeX(const Box& box, double t, double seconds) {
  return box.x + static_cast<float>(std::clamp(t / seconds, 0.0, 1.0)) * box.width;
}

/// Draws one series, broken where a window was silent.
void drawSeries(Canvas& canvas, const Box& box, const WidthCurves& curves, const std::vector<float>& series,
                double seconds, Color color) {
  CoverageMask mask(canvas.width(), canvas.height());
  std::vector<float> xs;
  std::vector<float> ys;
  auto flush = [&] {
    if (xs.size() == 1) mask.disc(xs[0], ys[0], 2.5f);
    mask.polyline(xs, ys, 2.0f);
    xs.clear();
    ys.clear();
  };
  for (std::size_t i = 0; i < series.size(); ++i) {
    if (std::isnan(series[i])) {
      flush();
      continue;
    }
    xs.push_back(timeX(box, curves.pointTime(i), seconds));
    ys.push_back(curveY(box, series[i], curves.top));
  }
  flush();
  mask.paint(canvas, color);
}

/// A red strip along the top wherever either curve is off the scale; true if there was any.
bool drawOutOfPhase(Canvas& canvas, const Box& box, const WidthCurves& curves, double seconds) {
  bool any = false;
  const std::size_t n = std::max(curves.dry.size(), curves.wide.size());
  auto above = [&](std::size_t i) {
    return (i < curves.dry.size() && curves.dry[i] > curves.top) ||
           (i < curves.wide.size() && curves.wide[i] > curves.top);
  };
  for (std::size_t i = 0; i < n;) {
    if (!above(i)) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < n && above(end)) ++end;
    const double from = static_cast<double>(i) * curves.pointSeconds;
    const double to = std::min(static_cast<double>(end) * curves.pointSeconds, curves.seconds);
    // At least two pixels wide, so a single short window still shows.
    const int x0 = static_cast<int>(std::floor(timeX(box, from, seconds)));
    const int x1 = std::max(x0 + 2, static_cast<int>(std::ceil(timeX(box, to, seconds))));
    canvas.fillRect(x0, static_cast<int>(box.y) + 1, x1, static_cast<int>(box.y) + 8, kWarning, 0.35f);
    any = true;
    i = end;
  }
  return any;
}

/// Short files get their time axis in milliseconds, so the ticks do not read 0.000.
struct TimeAxis {
  double scale;
  const char* label;
};

TimeAxis timeAxisFor(double seconds) {
  return seconds >= 1.0 ? TimeAxis{1.0, "time (s)"} : TimeAxis{1000.0, "time (ms)"};
}

void drawWidthAxes(Canvas& canvas, const Text& text, const Box& box, double seconds, float top) {
  CoverageMask grid(canvas.width(), canvas.height());
  const TimeAxis axis = timeAxisFor(seconds);
  const double span = seconds * axis.scale;
  const double timeStep = niceStep(span, 6);
  // Counted in whole steps, with a tolerance of a millionth of one: the top is a float and the
  // last tick must not be lost to rounding.
  for (int k = 0; k * timeStep <= span + timeStep * 1e-6; ++k) {
    const double t = k * timeStep;
    const float x = timeX(box, t / axis.scale, seconds);
    grid.line(x, box.y, x, box.bottom(), 1.0f);
    text.regular(x, box.bottom() + 18, tickLabel(t, timeStep), 13, kMuted, Align::kCenter);
  }
  const double widthStep = niceStep(top, 5);
  for (int k = 0; k * widthStep <= top + widthStep * 1e-6; ++k) {
    const double v = k * widthStep;
    const float y = box.bottom() - static_cast<float>(v / top) * box.height;
    grid.line(box.x, y, box.right(), y, 1.0f);
    text.regular(box.x - 6, y + 4, tickLabel(v, widthStep), 13, kMuted, Align::kRight);
  }
  grid.paint(canvas, kGrid);
  text.regular(box.centreX(), box.bottom() + 40, axis.label, 15, kText, Align::kCenter);
  text.upwards(box.x - 50, box.centreY(), "width (side / mid)", 15, kText);
}

/// In the title row, right-aligned, where it can never cover the curves.
void drawLegend(Canvas& canvas, const Text& text, const Box& box) {
  const float y = box.y - 17;
  const float wideX = box.right() - 88;
  const float dryX = wideX - 68;
  CoverageMask mask(canvas.width(), canvas.height());
  mask.line(dryX, y, dryX + 22, y, 3.0f);
  mask.paint(canvas, kDry);
  mask.line(wideX, y, wideX + 22, y, 3.0f);
  mask.paint(canvas, kWide);
  text.regular(dryX + 28, y + 5, "Dry", 14, kText);
  text.regular(wideX + 28, y + 5, "Widened", 14, kText);
}

/// Under the axis name, right-aligned, only when the strip is there to explain.
void drawOutOfPhaseKey(Canvas& canvas, const Text& text, const Box& box) {
  const std::string key = "out of phase (side > " + format("%.0f", kOutOfPhaseWidth) + " \u00d7 mid)";
  const float y = box.bottom() + 62;
  const float textX = box.right();
  const float keyWidth = text.width(text.fonts.regular, decodeUtf8(key), 13);
  canvas.fillRect(static_cast<int>(textX - keyWidth - 22), static_cast<int>(y - 9),
                  static_cast<int>(textX - keyWidth - 6), static_cast<int>(y - 2), kWarning, 0.35f);
  text.regular(textX, y, key, 13, kWarning, Align::kRight);
}

void drawNote(const Text& text, const Box& box, const std::string& note) {
  text.regular(box.centreX(), box.centreY() + 5, note, 15, kMuted, Align::kCenter);
}

/// Returns the window length the curve ended up with, for the caption.
double drawWidthPlot(Canvas& canvas, const Text& text, const Box& box, const FieldRecorder& field) {
  text.bold(box.x, box.y - 12, "Width over time", 20, kText);
  drawPanelFrame(canvas, box);
  drawLegend(canvas, text, box);
  const WidthCurves curves = widthCurves(field, static_cast<std::size_t>(box.width));
  if (field.seconds() <= 0.0) {
    drawNote(text, box, "no audio in this file");
    return curves.pointSeconds;
  }
  const double seconds = field.seconds();
  drawWidthAxes(canvas, text, box, seconds, curves.top);
  const bool outOfPhase = drawOutOfPhase(canvas, box, curves, seconds);
  drawSeries(canvas, box, curves, curves.dry, seconds, kDry);
  drawSeries(canvas, box, curves, curves.wide, seconds, kWide);
  if (outOfPhase) drawOutOfPhaseKey(canvas, text, box);
  auto silent = [](const std::vector<float>& series) {
    return std::all_of(series.begin(), series.end(), [](float v) { return std::isnan(v); });
  };
  if (silent(curves.dry) && silent(curves.wide)) drawNote(text, box, "silence: no width to show");
  return curves.pointSeconds;
}

/// The title is shortened to the picture's width, at a character and never inside one.
void drawHeader(const Text& text, const PlotCaptions& captions) {
  constexpr float kLeft = 40.0f;
  constexpr float kRoom = static_cast<float>(kPlotWidth) - 2.0f * kLeft;
  const std::u32string prefix = U"Stereo field: ";
  const float titleRoom = kRoom - text.width(text.fonts.bold, prefix, 24);
  const std::u32string title = text.fonts.bold.fit(decodeUtf8(captions.title), 24 * kEmPerLine, titleRoom);
  text.draw(text.fonts.bold, kLeft, 48, prefix + title, 24, kText, Align::kLeft);
  const std::u32string settings = text.fonts.regular.fit(decodeUtf8(captions.settings), 15 * kEmPerLine, kRoom);
  text.draw(text.fonts.regular, kLeft, 74, settings, 15, kMuted, Align::kLeft);
}

std::string durationText(double seconds) {
  return seconds < 1.0 ? format("%.0f ms", seconds * 1000.0) : format("%.1f s", seconds);
}

void drawFooter(const Text& text, double windowSeconds) {
  text.regular(40, 545,
               "Goniometers: each dot is a sample frame, mid (L+R)/2 upwards, side (L-R)/2 across, same scale in "
               "both. A centred sound is a vertical line;",
               14, kMuted);
  text.regular(40, 565,
               "the wider the image, the rounder the cloud. Width: side RMS divided by mid RMS in " +
                   durationText(windowSeconds) + " windows; 0 is mono, 1 as much side as mid.",
               14, kMuted);
}

}  // namespace

double WidthCurves::pointTime(std::size_t i) const {
  const double start = std::min(static_cast<double>(i) * pointSeconds, seconds);
  const double end = std::min(static_cast<double>(i + 1) * pointSeconds, seconds);
  return 0.5 * (start + end);
}

WidthCurves widthCurves(const FieldRecorder& field, std::size_t maxPoints) {
  maxPoints = std::max<std::size_t>(1, maxPoints);
  const std::size_t factor = std::max<std::size_t>(1, (field.dryWindows().size() + maxPoints - 1) / maxPoints);
  WidthCurves curves;
  curves.dry = widthSeries(mergeWindows(field.dryWindows(), factor));
  curves.wide = widthSeries(mergeWindows(field.wideWindows(), factor));
  curves.top = scaleTop(curves.dry, curves.wide);
  curves.pointSeconds = field.windowSeconds() * static_cast<double>(factor);
  curves.seconds = field.seconds();
  return curves;
}

PlotFonts findPlotFonts() {
  using vastrel::toolkit::Font;
  // Liberation Sans first, as the plot was laid out for it; then the system's sans faces,
  // which usually cover far more scripts (and have U+FFFD).
  const Font& regular = Font::systemFont("Liberation Sans");
  const Font& dejavu = Font::systemFont("DejaVu Sans");
  const Font& sans = Font::systemFont("sans-serif");
  const Font& bold = Font::systemFont("Liberation Sans:bold");
  const Font& dejavuBold = Font::systemFont("DejaVu Sans:bold");
  const Font& sansBold = Font::systemFont("sans-serif:bold");
  return {FontStack({&regular, &dejavu, &sans}), FontStack({&bold, &dejavuBold, &sansBold, &regular, &dejavu, &sans})};
}

Canvas drawFieldPlot(const FieldRecorder& field, const PlotCaptions& captions, const PlotFonts& fonts) {
  Canvas canvas(kPlotWidth, kPlotHeight, kBackground);
  const Text text{fonts, canvas};
  drawHeader(text, captions);
  const float scale = commonScale(field);
  drawGoniometer(canvas, text, kDryBox, field.dryPoints(), scale, kDry, "Dry", captions.dryCorrelation);
  drawGoniometer(canvas, text, kWideBox, field.widePoints(), scale, kWide, "Widened", captions.wideCorrelation);
  if (field.seconds() <= 0.0) {
    drawNote(text, kDryBox, "no audio");
    drawNote(text, kWideBox, "no audio");
  }
  const double windowSeconds = drawWidthPlot(canvas, text, kWidthBox, field);
  drawFooter(text, windowSeconds);
  return canvas;
}

}  // namespace vastrel::render
