// What the editor should look like, built from the picture files themselves, and comparisons with
// a screen read back from the X server. The same expectations as the Windows editor test: the
// background with the knob frames and the button half composited over it, the captions as
// black boxes with bright text, the credits picture over everything.
#pragma once

#include <string>
#include <vector>

#include "tests/x11_editor/x_display.h"

namespace vastrel::x11test {

/// Window pixels: left, top, right, bottom (right and bottom exclusive).
struct Box {
  int left, top, right, bottom;
  bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  int centreX() const { return (left + right) / 2; }
  int centreY() const { return (top + bottom) / 2; }
};

inline constexpr int kEditorWidth = 171;
inline constexpr int kEditorHeight = 149;
inline constexpr Box kDryWetKnobBox{40, 30, 72, 62};
inline constexpr Box kSizeKnobBox{110, 30, 142, 62};
inline constexpr Box kButtonBox{8, 81, 63, 138};
inline constexpr Box kDryWetCaptionBox{28, 10, 78, 24};
inline constexpr Box kSizeCaptionBox{100, 10, 150, 24};
inline constexpr int kKnobFrames = 120;
/// Per-channel tolerance: the renderer blends premultiplied in 8-bit steps, the expectation in
/// straight alpha in double.
inline constexpr int kChannelTolerance = 3;

/// The values the controls are expected to show.
struct Shown {
  float onOff = 1.0f;
  float size = 0.5f;
  float dryWet = 0.5f;
};

/// floor(value x 119), within the strip.
int knobFrame(float value);
std::string describe(const Shown& shown);

class Artwork {
public:
  explicit Artwork(const std::string& folder);
  /// Empty when all four loaded with the sizes the layout is built on.
  const std::string& error() const { return loadError; }
  Image editor(const Shown& shown) const;
  Image credits() const;

private:
  struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgba;
  };
  Picture load(const std::string& path, int width, int height);
  Image opaque(const Picture& picture) const;
  void blendBlock(Image& image, const Picture& picture, int sourceTop, int width, int height, int x, int y) const;
  Picture background, button, knob, creditsPicture;
  std::string loadError;
};

/// Empty when `actual` shows `expected` everywhere but in `skipped`; else per region how many
/// pixels differ, the worst channel and the first pixel.
std::string compareEditor(const Image& actual, const Image& expected, const std::vector<Box>& skipped);
std::string compareWhole(const Image& actual, const Image& expected, const char* what);
/// Empty when `box` holds an opaque black box with a black frame and bright text inside.
std::string checkCaption(const Image& actual, const Box& box, const char* name);
/// Writes an RGB PNG; false on failure.
bool savePng(const Image& image, const std::string& path);

}  // namespace vastrel::x11test
