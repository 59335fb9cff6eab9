#pragma once

#include <string>
#include <vector>

#include "tools/render/canvas.h"
#include "tools/render/field_recorder.h"
#include "tools/render/font.h"

namespace render {

inline constexpr int kPlotWidth = 1200;
inline constexpr int kPlotHeight = 600;

struct PlotCaptions {
  std::string title;     // e.g. the input file's name
  std::string settings;  // e.g. "Size 0.50  Dry/Wet 0.50"
  double dryCorrelation;
  double wideCorrelation;
};

/// Draws the stereo field before and after as two goniometers (mid up, side across, left channel
/// towards the left) and the width over time as side/mid RMS per window, dry against widened.
/// Text is left out where `fonts` has no face.
Canvas drawFieldPlot(const FieldRecorder& field, const PlotCaptions& captions, const PlotFonts& fonts);

}  // namespace render
