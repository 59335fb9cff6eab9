// What the editor should look like, built from the picture files themselves: the expected
// screen for a set of values, and comparisons with a captured screen that say where they
// differ. Decoding the files and writing captures out for the record is png_file.h's part.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/win32/png_file.h"

namespace vastrel::win32test {

/// The window's layout in window pixels (left, top, right, bottom; right and bottom exclusive).
inline constexpr int kEditorWidth = 171;
inline constexpr int kEditorHeight = 149;
inline constexpr RECT kDryWetKnobRect{40, 30, 72, 62};
inline constexpr RECT kSizeKnobRect{110, 30, 142, 62};
inline constexpr RECT kButtonRect{8, 81, 63, 138};
inline constexpr RECT kDryWetCaptionRect{28, 10, 78, 24};
inline constexpr RECT kSizeCaptionRect{100, 10, 150, 24};
inline constexpr int kKnobFrames = 120;

/// The values the controls are expected to show.
struct Shown {
  float onOff = 1.0f;
  float size = 0.5f;
  float dryWet = 0.5f;
};

/// The film-strip frame a knob shows for a value: floor(value x 119), within the strip.
int knobFrame(float value);

/// The four picture files of the editor.
class Artwork {
 public:
  explicit Artwork(const std::string& folder);
  /// Empty when all four loaded with the sizes the layout is built on.
  const std::string& error() const { return loadError; }

  /// The background, the knob frames blended over it, then the button half.
  Image editor(const Shown& shown) const;
  /// The credits picture as it covers the whole window.
  Image credits() const;

 private:
  Picture background, button, knob, creditsPicture;
  std::string loadError;
};

/// Per-channel tolerance for comparing captures with composited pictures: the renderer blends
/// in premultiplied 8-bit steps, the expectation in straight alpha, so channels may round
/// differently by a count or two.
inline constexpr int kChannelTolerance = 3;

/// Compares `actual` with `expected` region by region (the knobs, the button, and the rest of
/// the window), leaving out `skipped` rectangles. Empty when they match; otherwise, for each
/// region that differs, how many pixels, the worst channel and the first pixel.
std::string compareEditor(const Image& actual, const Image& expected, const std::vector<RECT>& skipped);
/// Compares whole images; same report.
std::string compareWhole(const Image& actual, const Image& expected, const char* what);
/// A caption: an opaque black box with a one-pixel black frame and bright text inside.
/// Empty when `actual` shows that inside `box`.
std::string checkCaption(const Image& actual, const RECT& box, const char* name);

}  // namespace vastrel::win32test
