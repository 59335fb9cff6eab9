// Where the editor puts things on its background, in window pixels: left, top, right, bottom,
// the right and bottom edges exclusive. The editor places its controls from these, and
// make_art.py reads this file (each `inline constexpr LayoutRect kName{l, t, r, b};` line and
// the two window sizes) to leave these areas free in the art, so keep those lines on one line
// each. The picture tests check that the pictures fit: the background and the credits cover the
// window, a knob frame fills its knob rectangle, one button state fills the button's.
#pragma once

namespace vastrel::layout {

struct LayoutRect {
  int left;
  int top;
  int right;
  int bottom;

  constexpr int width() const { return right - left; }
  constexpr int height() const { return bottom - top; }
};

inline constexpr int kWindowWidth = 171;
inline constexpr int kWindowHeight = 149;

inline constexpr LayoutRect kDryWetKnob{40, 30, 72, 62};
inline constexpr LayoutRect kSizeKnob{110, 30, 142, 62};
inline constexpr LayoutRect kDryWetCaption{28, 10, 78, 24};
inline constexpr LayoutRect kSizeCaption{100, 10, 150, 24};
inline constexpr LayoutRect kButton{8, 81, 63, 138};
/// Clicking here shows the credits, so the art puts its emblem here. It reaches the window's
/// bottom edge.
inline constexpr LayoutRect kCreditsArea{71, 71, 166, 149};

/// Frames in the knob's film strip, stacked top to bottom.
inline constexpr int kKnobFrames = 120;

}  // namespace vastrel::layout
