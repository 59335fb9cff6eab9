#pragma once

#include <string>
#include <vector>

#include "toolkit/draw/font.h"
#include "tools/render/canvas.h"
#include "tools/render/field_recorder.h"

namespace vastrel::render {

inline constexpr int kPlotWidth = 1200;
inline constexpr int kPlotHeight = 600;

/// A panel of the picture, in pixels.
struct PlotBox {
  float x;
  float y;
  float width;
  float height;
  float right() const { return x + width; }
  float bottom() const { return y + height; }
  float centreX() const { return x + 0.5f * width; }
  float centreY() const { return y + 0.5f * height; }
};

inline constexpr PlotBox kDryPanel{40, 120, 320, 320};
inline constexpr PlotBox kWidePanel{385, 120, 320, 320};
inline constexpr PlotBox kWidthPanel{790, 120, 370, 320};

/// The colours of the dry and widened signal, and of the out-of-phase mark.
inline constexpr Color kDryColor{40, 104, 214};
inline constexpr Color kWideColor{230, 110, 20};
inline constexpr Color kOutOfPhaseColor{200, 30, 40};

struct PlotCaptions {
  std::string title;     // e.g. the input file's name; UTF-8, shortened with an ellipsis to fit
  std::string settings;  // e.g. "Size 0.50  Dry/Wet 0.50"
  double dryCorrelation;
  double wideCorrelation;
};

/// The faces the plot writes with, each a stack with fallbacks for scripts the first lacks;
/// where one is empty the plot leaves that text out.
struct PlotFonts {
  vastrel::toolkit::FontStack regular;
  vastrel::toolkit::FontStack bold;
};

/// The system's fonts for the plot, loaded once per process; [any] thread.
PlotFonts findPlotFonts();

/// Above this width (side RMS over mid RMS; 3 is an L/R correlation of about -0.8) a window
/// counts as out of phase: it is drawn at the top of the scale, and the scale ignores it.
inline constexpr float kOutOfPhaseWidth = 3.0f;

/// The width curves as drawn: one value per point (NaN where the window was silent, +inf where
/// only the mid was), the value at the top of the panel and each point's time span.
struct WidthCurves {
  std::vector<float> dry;
  std::vector<float> wide;
  float top = 1.0f;
  double pointSeconds = 0.0;
  double seconds = 0.0;
  /// Middle of point i's span, which for the last point is only as long as the file.
  double pointTime(std::size_t i) const;
};

/// At most `maxPoints` points, windows joined by their mean squares.
WidthCurves widthCurves(const FieldRecorder& field, std::size_t maxPoints);

/// Draws the stereo field before and after as two goniometers (mid up, side across, left channel
/// towards the left) and the width over time as side/mid RMS per window, dry against widened.
/// Passages so far out of phase that side outweighs mid many times over (mid silent included)
/// are pinned to the top of the width scale and marked, rather than stretching the scale or
/// leaving a gap. Text is left out where `fonts` has no face.
Canvas drawFieldPlot(const FieldRecorder& field, const PlotCaptions& captions, const PlotFonts& fonts);

}  // namespace vastrel::render
